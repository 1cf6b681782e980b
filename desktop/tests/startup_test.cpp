// Start-up decisions without a process: switch parsing, the start-up flags,
// the install marker's ages, the self-test line, the Korean sort's line
// reading, and the option tables as the dialogs read them.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "desktop/jobs/install_marker.h"
#include "desktop/jobs/launch_request.h"
#include "desktop/jobs/option_tables.h"
#include "desktop/jobs/report_message.h"
#include "desktop/jobs/test_modes.h"

namespace {

using Args = std::vector<std::wstring>;

// The first argument is the program itself and is skipped. A path that is not on disk is left out
// of the list and counted as missing, while an unknown switch before the job switch is dropped
// without being counted.
TEST(StartupSwitches, VerbsPathsAndIgnoredSwitches) {
  // Some names look like switches on purpose: they exist as files, so the cases can show that the
  // position after the job switch, not the spelling, makes them paths.
  const std::set<std::wstring> onDisk = {L"C:\\a.zip", L"C:\\b.txt", L"de",     L"--zip-here", L"a.txt",
                                         L"--password", L"--only",   L"--lang", L"--no-ui"};
  auto exists = [&](const std::wstring& p) { return onDisk.count(p) != 0; };
  const struct {
    const char* what;
    Args arguments;
    std::int32_t verb;
    Args paths;
    std::uint64_t missing;
  } cases[] = {
      {"nothing", {L"qz"}, qbzip::kVerbNone, {}, 0},
      {"the program itself is no path", {L"C:\\a.zip"}, qbzip::kVerbNone, {}, 0},
      {"zip-here", {L"qz", L"--zip-here", L"C:\\b.txt"}, qbzip::kVerbZipHere, {L"C:\\b.txt"}, 0},
      {"zip-each counts the missing", {L"qz", L"--zip-each", L"C:\\b.txt", L"C:\\gone"}, qbzip::kVerbZipEach,
       {L"C:\\b.txt"}, 1},
      {"extract-here", {L"qz", L"--extract-here", L"C:\\a.zip"}, qbzip::kVerbExtractHere, {L"C:\\a.zip"}, 0},
      {"extract-to", {L"qz", L"--extract-to"}, qbzip::kVerbExtractTo, {}, 0},
      {"extract-smart", {L"qz", L"--extract-smart"}, qbzip::kVerbExtractSmart, {}, 0},
      {"extract-dialog", {L"qz", L"--extract-dialog"}, qbzip::kVerbExtractDialog, {}, 0},
      {"mount with two", {L"qz", L"--mount", L"C:\\a.zip", L"C:\\b.txt"}, qbzip::kVerbMount,
       {L"C:\\a.zip", L"C:\\b.txt"}, 0},
      // Everything after the job switch is a path: files of these names exist
      // where the user runs it, and leaving them out would lose them.
      {"after the job switch, another switch is a path",
       {L"qz", L"--extract-here", L"--zip-here", L"C:\\a.zip"}, qbzip::kVerbExtractHere, {L"--zip-here", L"C:\\a.zip"},
       0},
      {"after the job switch, names like options are paths",
       {L"qz", L"--zip-each", L"a.txt", L"--password", L"--only", L"--lang", L"de", L"--no-ui", L"--gone"},
       qbzip::kVerbZipEach, {L"a.txt", L"--password", L"--only", L"--lang", L"de", L"--no-ui"}, 1},
      {"before the job switch, options are read", {L"qz", L"--lang", L"de", L"--no-ui", L"--zip-here", L"a.txt"},
       qbzip::kVerbZipHere, {L"a.txt"}, 0},
      {"--lang takes its value", {L"qz", L"--lang", L"de", L"C:\\a.zip"}, qbzip::kVerbNone, {L"C:\\a.zip"}, 0},
      {"--lang at the end", {L"qz", L"C:\\a.zip", L"--lang"}, qbzip::kVerbNone, {L"C:\\a.zip"}, 0},
      {"other switches are ignored",
       {L"qz", L"--lang=fr", L"--no-ui", L"--no-elevate", L"--selftest", L"--kosort-test", L"--selftest-i18n=C:\\p",
        L"--qb-upd-probe", L"--unknown"},
       qbzip::kVerbNone, {}, 0},
      {"switches are case-sensitive", {L"qz", L"--ZIP-HERE", L"C:\\b.txt"}, qbzip::kVerbNone, {L"C:\\b.txt"}, 0},
      {"a bare value is a path", {L"qz", L"de"}, qbzip::kVerbNone, {L"de"}, 0},
  };
  for (const auto& c : cases) {
    // The last argument, which makes a path full, returns it unchanged here, so the expected paths
    // can be written as they were given.
    const qbzip::LaunchRequest request =
        qbzip::ParseSwitches(c.arguments, exists, [](const std::wstring& p) { return p; });
    EXPECT_EQ(request.verb, c.verb) << c.what;
    EXPECT_EQ(request.paths, c.paths) << c.what;
    EXPECT_EQ(request.missingCount, c.missing) << c.what;
  }
}

// A job names and plans from its paths: each one after the job switch is
// made full first, and only then asked about.
TEST(StartupSwitches, PathsAfterTheJobSwitchAreMadeFull) {
  // The bare "gone" is on this disk but "full:gone" is not. Asking about the bare form would find
  // it, so the expected count of one missing path proves that the full form is what gets asked
  // about.
  const std::set<std::wstring> onDisk = {L"full:data\\.", L"full:a.txt", L"a.txt", L"gone", L"C:\\b.txt"};
  auto exists = [&](const std::wstring& p) { return onDisk.count(p) != 0; };
  // The visible prefix stands for the work of making a path full and shows in each result whether
  // that step was taken.
  auto full = [](const std::wstring& p) { return L"full:" + p; };
  const struct {
    const char* what;
    Args arguments;
    Args paths;
    std::uint64_t missing;
  } cases[] = {
      {"after the switch", {L"qz", L"--zip-here", L"data\\.", L"a.txt"}, {L"full:data\\.", L"full:a.txt"}, 0},
      {"asked about in its full form", {L"qz", L"--zip-each", L"gone", L"a.txt"}, {L"full:a.txt"}, 1},
      {"options before the switch stay options", {L"qz", L"--lang", L"de", L"--no-ui", L"--extract-here", L"a.txt"},
       {L"full:a.txt"}, 0},
      {"without a job switch the paths stay as given", {L"qz", L"a.txt", L"C:\\b.txt"}, {L"a.txt", L"C:\\b.txt"}, 0},
  };
  for (const auto& c : cases) {
    const qbzip::LaunchRequest request = qbzip::ParseSwitches(c.arguments, exists, full);
    EXPECT_EQ(request.paths, c.paths) << c.what;
    EXPECT_EQ(request.missingCount, c.missing) << c.what;
  }
}

TEST(StartupSwitches, StartupFlags) {
  auto flags = qbzip::ReadStartupFlags(Args{L"qz", L"--selftest-i18n=C:\\one", L"--selftest-i18n=C:\\two"});
  EXPECT_EQ(flags.probeFolder, L"C:\\two");
  flags = qbzip::ReadStartupFlags(Args{L"qz", L"--selftest-i18n=C:\\one", L"--selftest-i18n="});
  EXPECT_EQ(flags.probeFolder, L"") << "the last wins even when empty, and empty is no probe";
  // The first element is taken for the program's own name, whatever it says, so the flag in that
  // place has no effect while the next one does.
  flags = qbzip::ReadStartupFlags(Args{L"--selftest", L"--no-ui"});
  EXPECT_FALSE(flags.selfTest) << "the program is not an argument";
  EXPECT_TRUE(flags.noUi);
  flags = qbzip::ReadStartupFlags(Args{L"qz", L"--no-ui", L"--selftest", L"x"});
  EXPECT_TRUE(flags.selfTest);
  EXPECT_TRUE(flags.noUi);
  EXPECT_FALSE(flags.koSortTest);
  // Reading ends at --kosort-test, so the --selftest behind it stays unset.
  flags = qbzip::ReadStartupFlags(Args{L"qz", L"--kosort-test", L"--selftest"});
  EXPECT_TRUE(flags.koSortTest);
  EXPECT_FALSE(flags.selfTest) << "the sort test runs at once";
  // Flags match by exact spelling: another letter case or an added "=1" makes them different
  // words.
  flags = qbzip::ReadStartupFlags(Args{L"qz", L"--SelfTest", L"--no-ui=1"});
  EXPECT_FALSE(flags.selfTest);
  EXPECT_FALSE(flags.noUi);
}

// The first job switch ends the reading of flags. In the probe case the folder before --zip-here
// is kept, although the last one would win if both stood before it.
TEST(StartupSwitches, StartupFlagsStopAtTheJobSwitch) {
  // Files named like the flags, given to a job, are paths of that job.
  const struct {
    const char* what;
    Args arguments;
    std::wstring probe;
    bool selfTest, koSortTest, noUi, noElevate;
  } cases[] = {
      {"all before", {L"qz", L"--no-ui", L"--no-elevate", L"--selftest", L"--mount", L"x.iso"}, L"", true, false, true,
       true},
      {"all after",
       {L"qz", L"--zip-each", L"--selftest-i18n=C:\\p", L"--selftest", L"--no-ui", L"--no-elevate", L"--kosort-test"},
       L"", false, false, false, false},
      {"probe before, its twin after", {L"qz", L"--selftest-i18n=C:\\p", L"--zip-here", L"--selftest-i18n=C:\\q"},
       L"C:\\p", false, false, false, false},
      {"sort test after", {L"qz", L"--no-ui", L"--extract-here", L"--kosort-test"}, L"", false, false, true, false},
  };
  for (const auto& c : cases) {
    const qbzip::StartupFlags flags = qbzip::ReadStartupFlags(c.arguments);
    EXPECT_EQ(flags.probeFolder, c.probe) << c.what;
    EXPECT_EQ(flags.selfTest, c.selfTest) << c.what;
    EXPECT_EQ(flags.koSortTest, c.koSortTest) << c.what;
    EXPECT_EQ(flags.noUi, c.noUi) << c.what;
    EXPECT_EQ(flags.noElevate, c.noElevate) << c.what;
  }
}

TEST(InstallMarker, BlocksForThirtyMinutesAndWhenDatedAhead) {
  // Times here count steps of 100 nanoseconds, as a Windows FILETIME does: 60 seconds times
  // 10,000,000 steps is 600,000,000. Thirty minutes are therefore 18,000,000,000 steps, and the
  // second row lies a single step below that limit.
  constexpr std::uint64_t minute = 600000000ULL;
  constexpr std::uint64_t now = 133000000000000000ULL;
  const struct {
    const char* what;
    std::uint64_t written;
    bool blocks;
  } cases[] = {
      {"29 minutes old", now - 29 * minute, true},
      {"just under 30 minutes", now - 30 * minute + 1, true},
      {"exactly 30 minutes", now - 30 * minute, false},
      {"31 minutes old", now - 31 * minute, false},
      {"written now", now, true},
      {"dated in the future", now + 24 * 60 * minute, true},
  };
  // The times are unsigned, so for a marker dated ahead now - written would wrap around to a huge
  // age and look expired. The last row requires such a marker to block all the same.
  for (const auto& c : cases) EXPECT_EQ(qbzip::InstallMarkerBlocks(c.written, now), c.blocks) << c.what;

  // The marker lies in the program's folder, found by cutting at the last separator. Either slash
  // is accepted for the cut, but the name is always joined with a backslash, hence the mixed
  // "C:/q\" below. A bare file name has no folder and gives an empty path.
  EXPECT_EQ(qbzip::InstallMarkerPathFor(L"C:\\Program Files\\Q\\quorbit-zip.exe"),
            L"C:\\Program Files\\Q\\.qb-installing");
  EXPECT_EQ(qbzip::InstallMarkerPathFor(L"C:/q/quorbit-zip.exe"), L"C:/q\\.qb-installing");
  EXPECT_EQ(qbzip::InstallMarkerPathFor(L"quorbit-zip.exe"), L"");
}

TEST(StartupTestModes, SelfTestLineAndNoPaths) {
  // The time is printed with one decimal, so 12.345 becomes 12.3, and a zero still shows as 0.0.
  EXPECT_EQ(qbzip::SelfTestLine(12.345, 3, 0), "{\"op\":\"selftest\",\"ms\":12.3,\"paths\":3,\"rc\":0}\n");
  EXPECT_EQ(qbzip::SelfTestLine(0, 1, 1), "{\"op\":\"selftest\",\"ms\":0.0,\"paths\":1,\"rc\":1}\n");
  bool ran = false;
  // An empty list gives 2 without calling the job at all. Otherwise the job's own result is passed
  // through, as the 7 below shows.
  EXPECT_EQ(qbzip::RunSelfTest({}, [&](const std::vector<std::wstring>&) { ran = true; return 0; }), 2);
  EXPECT_FALSE(ran) << "no job without paths";
  EXPECT_EQ(qbzip::RunSelfTest({L"a"}, [](const std::vector<std::wstring>& p) { return p.size() == 1 ? 7 : 0; }), 7);
}

TEST(StartupTestModes, KoSortReadsLinesAsFgetsAndSortsStably) {
  // Order by first character only, so that stability shows.
  auto byFirst = [](const std::wstring& a, const std::wstring& b) {
    // The comparison returns a negative number, zero or a positive one. Zero for equal first
    // characters leaves their order to the sort, which has to keep the order of the input.
    return a.empty() || b.empty() ? 0 : (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0);
  };
  EXPECT_EQ(qbzip::SortLinesForKoSortTest("", byFirst), "");
  // Line ends, including repeated carriage returns, are stripped first, and whatever is empty
  // after that is dropped.
  EXPECT_EQ(qbzip::SortLinesForKoSortTest("\r\n\n\r\r\n", byFirst), "");
  // The lines read are b2, a1, b1 and a2; the empty one is gone, and the last needs no line end.
  // The a lines move ahead, while b2 stays before b1 as in the input, and each line leaves with a
  // plain newline.
  EXPECT_EQ(qbzip::SortLinesForKoSortTest("b2\r\na1\nb1\r\r\n\na2", byFirst), "a1\na2\nb2\nb1\n");
  // The bytes are UTF-8 for U+B098 and U+AC00. The lines are compared as wide text and turned back
  // into the same bytes, with U+AC00 first.
  EXPECT_EQ(qbzip::SortLinesForKoSortTest("\xEB\x82\x98\n\xEA\xB0\x80\n", byFirst), "\xEA\xB0\x80\n\xEB\x82\x98\n");
  // A line of 5,000 bytes comes as a piece of 4,095 bytes and one of 905.
  const std::string longLine = std::string(4095, 'z') + std::string(905, 'c');
  // fgets with a buffer of 4,096 bytes returns at most 4,095 and a terminator. The two pieces are
  // sorted as separate lines, so the tail of c comes out ahead of the z it followed.
  EXPECT_EQ(qbzip::SortLinesForKoSortTest(longLine + "\n", byFirst),
            std::string(905, 'c') + "\n" + std::string(4095, 'z') + "\n");
}

TEST(StartupTestModes, NoUiMessageLineIsCaptionInBracketsAndText) {
  // The text is written as UTF-8, and its own line break is kept, so one message may span several
  // lines. One newline is added at the end.
  EXPECT_EQ(qbzip::NoUiMessageLine(L"Quorbit Zip", L"\uC555\uCD95 \uC2E4\uD328\nline two"),
            "[Quorbit Zip] \xEC\x95\x95\xEC\xB6\x95 \xEC\x8B\xA4\xED\x8C\xA8\nline two\n");
  // Empty parts do not change the frame: brackets, blank and newline are still written.
  EXPECT_EQ(qbzip::NoUiMessageLine(L"", L""), "[] \n");
}

TEST(OptionTables, ValuesInOrderAndLabelsTranslated) {
  std::vector<std::wstring> formats;
  // The order is checked as well as the content, because entries are also picked by position, such
  // as FormatChoices[8] for "gz" further down.
  for (const auto& choice : qbzip::FormatChoices) formats.push_back(choice.code);
  EXPECT_EQ(formats, (std::vector<std::wstring>{L"zip", L"7z", L"tar", L"tgz", L"tbz2", L"txz", L"tzst", L"tlz4",
                                                 L"gz", L"bz2", L"xz", L"zst", L"iso", L"cpio"}));
  std::vector<int> levels;
  for (const auto& choice : qbzip::LevelChoices) levels.push_back(choice.level);
  EXPECT_EQ(levels, (std::vector<int>{0, 1, 6, 8, 9}));
  std::vector<std::uint64_t> splits;
  for (const auto& choice : qbzip::SplitChoices) splits.push_back(choice.bytes);
  // Sizes are multiples of 1,048,576 bytes: 10 of them make 10485760 and 650 make 681574400. The
  // last size, 4,482 of them, is above 4,294,967,295 and needs more than 32 bits.
  EXPECT_EQ(splits, (std::vector<std::uint64_t>{0, 10485760, 20971520, 26214400, 104857600, 314572800, 681574400,
                                                 734003200, 4194304000ULL, 4699717632ULL}));
  std::vector<int> points;
  for (const auto& choice : qbzip::ListFontSizeChoices) points.push_back(choice.points);
  EXPECT_EQ(points, (std::vector<int>{12, 14, 16, 18, 20}));
  EXPECT_EQ(std::wstring(qbzip::ConflictPolicyChoices[1].code), L"overwrite");
  EXPECT_EQ(std::wstring(qbzip::EncryptionChoices[2].code), L"zipcrypt");

  // This test runs in English (QB_LANG=en): Korean labels come translated,
  // the others as they are.
  EXPECT_EQ(std::wstring(qbzip::FormatChoices[0].label), L"ZIP");
  // Position 6 matches the seventh size checked above, 681574400 bytes, so label and number are
  // tied to the same row.
  EXPECT_EQ(std::wstring(qbzip::SplitChoices[6].label), L"650MB (CD)");
  const std::wstring allKorean[] = {qbzip::FormatChoices[8].label, qbzip::LevelChoices[0].label,
                                    qbzip::EncryptionChoices[0].label, qbzip::SplitChoices[0].label,
                                    qbzip::SettingsPageNames[7], qbzip::ListFontSizeChoices[0].label,
                                    qbzip::ConflictPolicyChoices[0].label, qbzip::AppendRefusalText};
  for (const std::wstring& label : allKorean) {
    // An empty label would pass the loop below without a single comparison, so it is ruled out
    // first.
    EXPECT_FALSE(label.empty());
    // AC00 to D7A3 is the Unicode block of composed Hangul syllables; a single one left in a label
    // means it was not translated.
    for (wchar_t c : label) EXPECT_FALSE(c >= 0xAC00 && c <= 0xD7A3) << "untranslated: " << label.size();
  }
}

}  // namespace
