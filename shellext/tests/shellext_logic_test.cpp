// The shell extension's pure rules, table by table: command lines and their
// quoting, working folders, start failures, bounded copies, archive stems
// and the width-limited Windows 11 titles and rows.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cwchar>

#include <string>
#include <vector>

#include "shellext/bounded_copy.h"
#include "shellext/desktop_launch.h"
#include "shellext/menu_entries.h"
#include "shellext/selection_paths.h"
#include "shellext/win11_snapshot.h"
#include "shellext/win11_titles.h"

namespace qbshell {
namespace {

// Calls the library's free functions on literal inputs and compares exact results, without
// creating a COM object or starting a program. Most tests walk a local table of cases and name the
// failing one through a streamed message or a trace. Wide results usually pass through Utf8 first,
// so that a mismatch prints as readable text, while command lines are also split again to prove
// that they mean what their text says. There is no fixture and no shared variable, so a new case
// belongs in the table of the rule it tests.
std::string Utf8(const std::wstring& text) {
  std::string bytes;
  // Length -1 makes the count include the terminator: an empty text gives 1, a failed conversion
  // 0, and both end as an empty string. Text after an embedded null is not converted.
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  bytes.resize(n > 0 ? n - 1 : 0);
  // All n bytes are written into a string of size n - 1, so the last one, the terminator, falls on
  // the string's own closing null.
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, bytes.data(), n, nullptr, nullptr);
  return bytes;
}

// What the desktop program gets: the command line split by the Windows rules.
std::vector<std::wstring> SplitByWindowsRules(const std::wstring& line) {
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::wstring> split;
  // A failed split returns null and leaves the list empty, which then differs from the expected
  // arguments. The strings are copied out because the array and its texts are one block, released
  // by the single LocalFree.
  for (int i = 0; args != nullptr && i < count; ++i) split.emplace_back(args[i]);
  LocalFree(args);
  return split;
}

TEST(CommandLine, QuotesEveryPathSoEachArrivesWhole) {
  const std::wstring program = L"C:\\Program Files\\Quorbit Zip\\quorbit-zip.exe";
  struct Case {
    const wchar_t* switchArg;
    std::vector<std::wstring> paths;
    std::wstring line;
  };
  const Case cases[] = {
      {L"--extract-here", {L"C:\\a\\b.zip"}, L"\"" + program + L"\" --extract-here \"C:\\a\\b.zip\""},
      {nullptr, {L"C:\\my files\\a.zip", L"D:\\자료\\b c.7z"},
       L"\"" + program + L"\" \"C:\\my files\\a.zip\" \"D:\\자료\\b c.7z\""},
      // A drive root ends in a backslash: doubled, it no longer escapes the quote.
      {L"--zip-here", {L"D:\\", L"E:\\x.txt"}, L"\"" + program + L"\" --zip-here \"D:\\\\\" \"E:\\x.txt\""},
      {L"--zip-each", {L"C:\\folder\\\\", L"C:\\y"}, L"\"" + program + L"\" --zip-each \"C:\\folder\\\\\\\\\" \"C:\\y\""},
      {L"--mount", {}, L"\"" + program + L"\" --mount"},
      // A name with a double quote stays one argument, the quote escaped
      // and the backslashes before it doubled.
      {L"--zip-here", {L"C:\\a\" --no-ui \"b.txt"},
       L"\"" + program + L"\" --zip-here \"C:\\a\\\" --no-ui \\\"b.txt\""},
      {nullptr, {L"C:\\c\\\" --mount", L"C:\\e f"},
       L"\"" + program + L"\" \"C:\\c\\\\\\\" --mount\" \"C:\\e f\""},
      {nullptr, {L"C:\\tab\there\nline"}, L"\"" + program + L"\" \"C:\\tab\there\nline\""},
  };
  for (const Case& c : cases) {
    std::wstring line = BuildCommandLine(program, c.switchArg, c.paths);
    EXPECT_EQ(Utf8(line), Utf8(c.line));
    std::vector<std::wstring> expected{program};
    if (c.switchArg != nullptr) expected.emplace_back(c.switchArg);
    expected.insert(expected.end(), c.paths.begin(), c.paths.end());
    // The exact text alone could pin a wrong quoting rule, so the line must also split back into
    // the program, the switch if there is one, and the untouched paths.
    EXPECT_EQ(SplitByWindowsRules(line), expected) << Utf8(line);
  }
}

// A full path must come back character for character, even with forward slashes. A name such as
// --no-ui has to gain a folder in front, since on a command line it would otherwise read as a
// switch. An empty result means that the name is left out.
TEST(SelectionPaths, OnlyFullPathsAreTakenAsTheyStand) {
  enum Outcome { kKept, kMadeFull, kDropped };
  struct Case {
    std::wstring name;
    Outcome outcome;
  };
  const Case cases[] = {
      {L"C:\\a\\b.zip", kKept},
      {L"c:/a", kKept},
      {L"\\\\server\\share\\x", kKept},
      {L"\\\\?\\C:\\x", kKept},
      {L"--no-ui", kMadeFull},
      {L"--selftest-i18n=C:\\x", kMadeFull},
      {L"C:relative", kMadeFull},
      {L"\\rooted", kMadeFull},
      // Not a drive, yet the system takes it as one: it cannot be made full.
      {L"1:\\x", kDropped},
      {L"", kDropped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.name));
    EXPECT_EQ(IsFullPath(c.name), c.outcome == kKept);
    std::wstring full = FullPathOf(c.name);
    switch (c.outcome) {
      case kKept:
        EXPECT_EQ(Utf8(full), Utf8(c.name));
        break;
      case kMadeFull: {
        EXPECT_TRUE(IsFullPath(full)) << Utf8(full);
        // The folder put in front depends on the process's current folder, so only the tail is
        // compared. For C:relative that is "relative". For --no-ui nothing is found, and npos + 1
        // wraps to 0, which keeps the whole name.
        std::wstring last = c.name.substr(c.name.find_last_of(L"\\:") + 1);
        EXPECT_EQ(full.compare(full.size() - last.size(), last.size(), last), 0) << Utf8(full);
        break;
      }
      case kDropped:
        EXPECT_EQ(Utf8(full), "");
        break;
    }
  }
}

// Windows allows 32,767 characters with the terminating null, so 32,766 is the longest text that
// fits.
TEST(CommandLine, LengthLimitCountsTheTerminator) {
  EXPECT_TRUE(FitsCommandLine(std::wstring(32766, L'a')));
  EXPECT_FALSE(FitsCommandLine(std::wstring(32767, L'a')));
}

// The quoted program and all spaces after it are skipped. Without a closing quote nothing counts
// as arguments, and a line that does not begin with a quote comes back whole.
TEST(CommandLine, ArgumentsAfterTheQuotedProgram) {
  struct Case {
    std::wstring line, arguments;
  };
  const Case cases[] = {
      {L"\"C:\\p\\q.exe\" --zip-here \"C:\\a.txt\"", L"--zip-here \"C:\\a.txt\""},
      {L"\"C:\\p\\q.exe\"   \"C:\\a.txt\"", L"\"C:\\a.txt\""},
      {L"\"C:\\p\\q.exe\"", L""},
      {L"\"C:\\p\\q.exe", L""},
      {L"\"", L""},
      {L"plain --x", L"plain --x"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8(ArgumentsAfterProgram(c.line)), Utf8(c.arguments)) << Utf8(c.line);
}

// Only the first path counts: D:\c.zip in the first case has no influence. A bare name or an empty
// selection gives an empty folder.
TEST(CommandLine, WorkingFolderIsTheFirstPathsFolder) {
  struct Case {
    std::vector<std::wstring> paths;
    std::wstring folder;
  };
  const Case cases[] = {
      {{L"C:\\a\\b.zip", L"D:\\c.zip"}, L"C:\\a"},
      {{L"C:/a/b.zip"}, L"C:/a"},
      // "C:" alone would be drive C's current folder, not its root.
      {{L"C:\\b.zip"}, L"C:\\"},
      {{L"D:\\"}, L"D:\\"},
      {{L"\\\\server\\share\\x.zip"}, L"\\\\server\\share"},
      {{L"b.zip"}, L""},
      {{}, L""},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8(WorkingFolderOf(c.paths)), Utf8(c.folder));
}

// An error code of 0 would convert to S_OK and make a failed start look successful, so it becomes
// E_FAIL. Other codes keep their number in the low word: 193 gives 0x800700C1.
TEST(CommandLine, FailedStartIsNeverSuccess) {
  EXPECT_EQ(StartFailure(0), E_FAIL);
  EXPECT_EQ(StartFailure(ERROR_FILE_NOT_FOUND), static_cast<HRESULT>(0x80070002));
  EXPECT_EQ(StartFailure(ERROR_BAD_EXE_FORMAT), static_cast<HRESULT>(0x800700C1));
}

TEST(BoundedCopy, FollowsTheSafeStringRules) {
  wchar_t wide[8];
  // Filled without a terminator, so that an untouched buffer can be told from an emptied one. The
  // calls below share this buffer, and their order matters to the checks on its first character.
  std::wmemset(wide, L'x', 8);
  EXPECT_EQ(BoundedCopy(wide, 0, L"qbzX"), E_INVALIDARG);
  EXPECT_EQ(wide[0], L'x');  // nothing written
  // One more than the largest size accepted. The call is refused, yet the buffer is emptied,
  // unlike with size 0, where there is no room even for a terminator.
  EXPECT_EQ(BoundedCopy(wide, std::size_t{2147483648u}, L"qbzX"), E_INVALIDARG);
  EXPECT_EQ(wide[0], L'\0');
  // Room for 3 means two characters and the terminator: the text is cut to "qb" and still
  // terminated, but the result reports the cut. With 5, the four characters and the terminator fit
  // exactly.
  EXPECT_EQ(BoundedCopy(wide, 3, L"qbzX"), kInsufficientBuffer);
  EXPECT_STREQ(wide, L"qb");
  EXPECT_EQ(BoundedCopy(wide, 5, L"qbzX"), S_OK);
  EXPECT_STREQ(wide, L"qbzX");
  char narrow[4];
  EXPECT_EQ(BoundedCopy(narrow, 4, "qbzX"), kInsufficientBuffer);
  EXPECT_STREQ(narrow, "qbz");
  EXPECT_EQ(BoundedCopy(narrow, 1, ""), S_OK);
}

// Extensions match in either case, and the stem keeps its own case. Just one extension goes, with
// .tar.gz counting as one, so x.tar.bz2.zip keeps .tar.bz2. The stem can be empty, as for a file
// named .tar.gz, while one named .zip keeps its whole name.
TEST(ArchiveNames, StemDropsTheArchiveExtension) {
  struct Case {
    std::wstring path, stem;
  };
  const Case cases[] = {
      {L"C:\\x\\backup.tar.gz", L"backup"}, {L"C:\\x\\Backup.Tar.Gz", L"Backup"},
      {L"C:\\x\\.tar.gz", L""},             {L"C:\\x\\a.zip", L"a"},
      {L"C:\\x\\.zip", L".zip"},            {L"C:\\x\\a.b.7z", L"a.b"},
      {L"C:\\x\\noext", L"noext"},          {L"C:\\x\\archive.TGZ", L"archive"},
      {L"C:/x/x.tar.bz2.zip", L"x.tar.bz2"}, {L"a.tzst", L"a"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8(ShellArchiveStem(c.path)), Utf8(c.stem)) << Utf8(c.path);
  EXPECT_TRUE(HasArchiveExtension(L".zip"));
  EXPECT_TRUE(HasArchiveExtension(L"C:\\A.ISO"));
  EXPECT_FALSE(HasArchiveExtension(L"C:\\a.zipx"));
  // Trailing backslashes are dropped before the last part is cut off; otherwise the parent would
  // be C:\a\b itself.
  EXPECT_EQ(Utf8(ShellParentFolder(L"C:\\a\\b\\\\")), "C:\\a");
  EXPECT_EQ(Utf8(ShellParentFolder(L"b")), "");
}

// Widths are added unit by unit, so the first half of a surrogate pair carries both columns and
// the second half none.
TEST(Win11Titles, DisplayWidthOfUnits) {
  struct Case {
    wchar_t unit;
    int width;
  };
  const Case cases[] = {{L'a', 1},      {L'\u00E9', 1}, {L'\uAC00', 2}, {L'\u1100', 2}, {L'\u2026', 2},
                        {L'\u3042', 2}, {static_cast<wchar_t>(0xD83D), 2}, {static_cast<wchar_t>(0xDE00), 0}, {L'\uFF01', 2}, {L'\uFF61', 1}};
  for (const Case& c : cases) EXPECT_EQ(DisplayWidth(c.unit), c.width) << static_cast<int>(c.unit);
}

TEST(Win11Titles, TruncateToWidthKeepsShortExtensionsAndWholePairs) {
  const std::wstring smiles = L"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600";
  struct Case {
    std::wstring name;
    int budget;
    std::wstring result;
  };
  // The ellipsis takes 2 columns and a kept .zip 4. A budget of 25 thus leaves 19 letters, and one
  // of 20 leaves 14 columns, or seven syllables. In the last case 6 columns reach "abcde-", and
  // trimming then removes the hyphen.
  const Case cases[] = {
      {L"short.zip", 25, L"short.zip"},
      {std::wstring(60, L'a') + L".zip", 25, std::wstring(19, L'a') + L"\u2026.zip"},
      // Budgets below 12 count as 12.
      {L"abcdefghijklmnop.zip", 5, L"abcdef\u2026.zip"},
      // Hangul syllables take two columns each.
      {L"가나다라마바사아자차카타파하.zip", 20, L"가나다라마바사\u2026.zip"},
      // The cut falls on a surrogate pair: the pair stays whole or goes whole.
      {L"ab" + smiles + L".zip", 12, L"ab\U0001F600\U0001F600\u2026.zip"},
      // An extension longer than 6 characters is not kept.
      {L"verylongname_verylongname.backup1", 12, L"verylongna\u2026"},
      // Spaces, "_", "-" and "." at the cut go.
      {L"abcde-_ fghijklmnop.zip", 12, L"abcde\u2026.zip"},
  };
  for (const Case& c : cases) {
    std::wstring result = TruncateToWidth(c.name, c.budget);
    EXPECT_EQ(Utf8(result), Utf8(c.result)) << Utf8(c.name);
    EXPECT_LE(DisplayWidth(result), std::max(c.budget, 12));
  }
}

// A bracketed accelerator goes together with the space before it, a single "&" goes alone, and a
// doubled one becomes a literal "&". An unfinished "(&" loses only the "&".
TEST(Win11Titles, StripAcceleratorsTable) {
  struct Case {
    std::wstring text, stripped;
  };
  const Case cases[] = {
      {L"여기에 풀기(&X)", L"여기에 풀기"}, {L"Extract &here", L"Extract here"}, {L"A && B", L"A & B"},
      {L"Save (&S)", L"Save"},          {L"x(&", L"x("},                      {L"&", L""},
      {L"trail  ", L"trail"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8(StripAccelerators(c.text)), Utf8(c.stripped)) << Utf8(c.text);
}

TEST(Win11Titles, CompressTitleQuotesAndShortensOnlyTheName) {
  struct Case {
    const wchar_t* format;
    std::wstring name;
    std::wstring title;
  };
  // In the Hangul name, 25 columns less 6 for the ellipsis and .zip leave 19, which the text up to
  // 상 fills exactly.
  const Case cases[] = {
      {L"%ls으로 압축하기(&Q)", L"report.zip", L"\"report.zip\"으로 압축하기"},
      // The empty title "" + 으로 압축하기 is 15 columns wide: 25 are left for the name.
      {L"%ls으로 압축하기(&Q)", std::wstring(60, L'a') + L".zip",
       L"\"" + std::wstring(19, L'a') + L"\u2026.zip\"으로 압축하기"},
      {L"%ls으로 압축하기(&Q)", L"자료 모음 2026년 상반기 결산 보고서.zip", L"\"자료 모음 2026년 상\u2026.zip\"으로 압축하기"},
      // A "&" in the name shows as one "&".
      {L"%ls으로 압축하기(&Q)", L"R&D.zip", L"\"R&D.zip\"으로 압축하기"},
      {L"Add to %ls (&Q)", L"a.zip", L"Add to \"a.zip\""},
      // Formats that quote the name themselves get no ASCII quotes.
      {L"Compresser en \u00AB\u00A0%ls\u00A0\u00BB (&Q)", L"a.zip", L"Compresser en \u00AB\u00A0a.zip\u00A0\u00BB"},
      {L"Packen nach \u201E%ls\u201C(&Q)", L"a.zip", L"Packen nach \u201Ea.zip\u201C"},
      {L"\u300C%ls\u300D\u306B\u5727\u7E2E(&Q)", L"a.zip", L"\u300Ca.zip\u300D\u306B\u5727\u7E2E"},
      {L"Zip '%ls'", L"a.zip", L"Zip 'a.zip'"},
  };
  for (const Case& c : cases) {
    std::wstring title = CompressTitleWithFormat(c.format, c.name);
    EXPECT_EQ(Utf8(title), Utf8(c.title)) << Utf8(c.format) << " / " << Utf8(c.name);
  }
  // The limit is met exactly here: 15 columns of fixed text plus 19 letters, the ellipsis and .zip
  // make 40.
  EXPECT_LE(DisplayWidth(CompressTitleWithFormat(L"%ls으로 압축하기(&Q)", std::wstring(60, L'a') + L".zip")), 40);
}

TEST(Win11Rows, RowTitleAppliesOnlyToItsSelectionsAndRows) {
  // The entries of a sniffed disk image: mount, compress, new-archive dialog,
  // extract to folder, extract dialog.
  SelectionSnapshot sniffed;
  // Verbs and titles run in parallel, so an entry added to one list needs its partner at the same
  // index in the other.
  sniffed.verbs = {L"qbzM", L"qbzQ", L"qbzL", L"qbzE", L"qbzB"};
  sniffed.titles = {L"가상 드라이브에 마운트(&M)", L"disk.zip으로 압축하기(&Q)", L"Quorbit Zip으로 압축하기(&L)",
                    L"disk (2) 폴더에 풀기(&E)", L"Quorbit Zip으로 압축 풀기(&B)"};
  // Row 4 builds its title from this name: the expected text has quotes around it, which the
  // stored menu title lacks.
  sniffed.defaultName = L"disk.zip";
  sniffed.selection.sniffedArchive = true;
  struct Case {
    int row;
    bool applies;
    std::wstring title;
  };
  // Row numbers are fixed places, not indexes into the verbs: the mount entry is row 0, but the
  // compress entry, second in the list, is row 4.
  const Case cases[] = {
      {0, true, L"가상 드라이브에 마운트"},
      {1, false, L""},
      {3, false, L""},
      {4, true, L"\"disk.zip\"으로 압축하기"},
      {5, true, L"disk (2) 폴더에 풀기"},
      {6, true, L"Quorbit Zip으로 압축 풀기"},
      // Rows outside the table never apply, whatever the number.
      {7, false, L""},
      {-1, false, L""},
      {INT_MIN, false, L""},
      {INT_MAX, false, L""},
  };
  for (const Case& c : cases) {
    std::wstring title;
    EXPECT_EQ(RowTitle(sniffed, c.row, &title), c.applies) << c.row;
    // A null title asks only whether the row applies, and the answer must be the same as with one.
    EXPECT_EQ(RowTitle(sniffed, c.row, nullptr), c.applies) << c.row;
    if (c.applies) EXPECT_EQ(Utf8(title), Utf8(c.title)) << c.row;
  }
  EXPECT_EQ(ModeOfRows(sniffed), 1);

  // Even with the archive flag set, a snapshot without entries has mode 0; the entries must exist
  // before a mode is chosen.
  SelectionSnapshot empty;
  empty.selection.allArchives = true;
  EXPECT_EQ(ModeOfRows(empty), 0) << "no entries, no rows";
  SelectionSnapshot compressOnly;
  compressOnly.verbs = {L"qbzQ", L"qbzL"};
  compressOnly.titles = {L"a.zip으로 압축하기(&Q)", L"Quorbit Zip으로 압축하기(&L)"};
  EXPECT_EQ(ModeOfRows(compressOnly), 2);
}

}  // namespace
}  // namespace qbshell
