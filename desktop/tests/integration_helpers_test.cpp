// The integration's portable helpers: text and path rules, whole-file reads
// and writes, the extension lists, the content hash of the shell-extension
// copy, the marker step and the command lines of the Explorer restart and the
// Windows 11 controller.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "desktop/jobs/association_extensions.h"
#include "desktop/integration/explorer_restart.h"
#include "desktop/integration/integration_files.h"
#include "desktop/integration/integration_paths.h"
#include "desktop/integration/shell_extension_registration.h"
#include "desktop/integration/shell_extension_rules.h"
#include "desktop/integration/win11_menu_controller.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::wstring>;

// Gives a test its own folder under the system's temp folder, named after the running test. Two
// live objects in one test would share that folder, and the second would wipe the first's files,
// so a loop that needs a clean folder per case creates the object inside its body.
class Scratch {
 public:
  // current_test_info() is null outside a running test, so this can't be a global or static
  // object. Clearing the folder first removes what a run that stopped before its destructor left
  // behind.
  Scratch()
      : folder_(fs::temp_directory_path() /
                (std::string("qb-integration-") + ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  ~Scratch() { fs::remove_all(folder_); }
  std::wstring operator/(const char* name) const { return (folder_ / name).wstring(); }
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // helper under test reads them. Binary mode keeps "\r\n" and NULs exactly as given.
  void Put(const char* name, const std::string& bytes) const {
    std::ofstream(folder_ / name, std::ios::binary) << bytes;
  }
  // Returns "<missing>" for a file that can't be opened, so one comparison tells an absent file
  // from an empty one.
  std::string Get(const char* name) const {
    std::ifstream in(folder_ / name, std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  fs::path folder_;
};

// Spaces, CR and LF go from both ends in any mix, while those inside the text stay: " a b \r\n"
// gives "a b".
TEST(IntegrationText, TrimLineBlanksDropsSpacesAndLineEndsButKeepsTabs) {
  const struct {
    const wchar_t* in;
    const wchar_t* out;
  } cases[] = {
      {L"", L""},           {L"  \r\n", L""},          {L" a b \r\n", L"a b"}, {L"\n\rx", L"x"},
      {L"\tx\t", L"\tx\t"}, {L"0.11.14\n", L"0.11.14"},
  };
  for (const auto& c : cases) EXPECT_EQ(qbzip::TrimLineBlanks(c.in), c.out) << "[" << c.in << "]";
  // An embedded terminator counts as text: what follows it stays.
  EXPECT_EQ(qbzip::TrimLineBlanks(std::wstring(L" x \0", 4)), std::wstring(L"x \0", 3));
}

TEST(IntegrationPaths, DirectoryAndApplicationsKeyTakeOnlyBackslashes) {
  const struct {
    const wchar_t* path;
    const wchar_t* directory;
    const wchar_t* applicationsKey;
  } cases[] = {
      {L"C:\\a\\b.exe", L"C:\\a", L"Software\\Classes\\Applications\\b.exe"},
      {L"C:\\Program Files\\Quorbit Zip\\quorbit-zip.exe", L"C:\\Program Files\\Quorbit Zip",
       L"Software\\Classes\\Applications\\quorbit-zip.exe"},
      {L"quorbit-zip.exe", L"", L"Software\\Classes\\Applications\\quorbit-zip.exe"},
      {L"C:/a/b.exe", L"", L"Software\\Classes\\Applications\\C:/a/b.exe"},
      {L"C:\\a\\", L"C:\\a", L"Software\\Classes\\Applications\\"},
  };
  // The last backslash splits the path. "C:/a/b.exe" has none, so its directory is empty and the
  // whole text ends up in the key; "C:\a\" ends in one, so the key's last part is empty.
  for (const auto& c : cases) {
    EXPECT_EQ(qbzip::DirectoryOf(c.path), c.directory) << c.path;
    EXPECT_EQ(qbzip::ApplicationsKeyOf(c.path), c.applicationsKey) << c.path;
  }
  EXPECT_FALSE(qbzip::ProgramPath().empty());
}

TEST(IntegrationPaths, FullPathsNameTheSameFileFromEveryFolder) {
  // A drive letter, colon and separator make a path full, and so do two leading separators; either
  // slash counts, even mixed.
  for (const wchar_t* full :
       {L"C:\\x.exe", L"z:\\a b\\c.exe", L"\\\\server\\share\\c.exe", L"\\\\?\\C:\\c.exe", L"C:/x.exe",
        L"//server/share/c.exe", L"\\/server\\c.exe"})
    EXPECT_TRUE(qbzip::IsFullPath(full)) << full;
  // "C:c.exe" still depends on the drive's current folder and "\c.exe" on the current drive.
  // "1:\c.exe" fails because a digit is no drive letter.
  for (const wchar_t* relative : {L"", L"c.exe", L"bin\\c.exe", L".\\c.exe", L"C:c.exe", L"\\c.exe", L"1:\\c.exe"})
    EXPECT_FALSE(qbzip::IsFullPath(relative)) << relative;
}

TEST(IntegrationFiles, WholeFilesReadAndReplacedByteForByte) {
  Scratch scratch;
  std::string big(200000, '\0');  // several read chunks, NULs included
  // As 7 is odd, the pattern runs through all 256 byte values before it repeats. It therefore
  // holds CR, LF and NUL, and any text-mode translation or stop at a terminator would show.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(qbzip::WriteTextFile(scratch / "big", big));
  EXPECT_EQ(qbzip::ReadTextFile(scratch / "big"), big);
  ASSERT_TRUE(qbzip::WriteTextFile(scratch / "big", "short"));
  EXPECT_EQ(scratch.Get("big"), "short") << "replaced, not overwritten in place";
  ASSERT_TRUE(qbzip::WriteTextFile(scratch / "big", ""));
  EXPECT_EQ(scratch.Get("big"), "");

  // A missing file reads as "", just like an empty one, so the result alone can't tell them apart.
  // Writing doesn't create missing folders; it reports failure.
  EXPECT_EQ(qbzip::ReadTextFile(scratch / "missing"), "");
  EXPECT_FALSE(qbzip::WriteTextFile(scratch / "no-such-folder/file", "x"));
}

TEST(IntegrationFiles, CurrentVersionFileIsTheVersionTextTrimmed) {
  Scratch scratch;
  // The table spells out the program's version, so it has to change along with it. The UTF-16 case
  // is 7 characters of 2 bytes, hence the explicit length 14; its literal is split after a "\0"
  // that a digit follows, as "\01" would be read as one octal escape.
  const struct {
    const char* what;
    std::string bytes;
    bool current;
  } cases[] = {
      {"plain", "0.11.14", true},
      {"with a line break", "0.11.14\r\n", true},
      {"spaces around", "  0.11.14  ", true},
      {"leading tab", "\t0.11.14", false},
      {"another version", "0.11.13", false},
      {"UTF-16", std::string("0\0.\0" "1\0" "1\0.\0" "1\0" "4\0", 14), false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    scratch.Put("version", c.bytes);
    EXPECT_EQ(qbzip::IsCurrentVersionFile(scratch / "version"), c.current) << c.what;
  }
  EXPECT_FALSE(qbzip::IsCurrentVersionFile(scratch / "missing"));
}

TEST(AssociationExtensionLists, AssociableKeepsOrderAndDuplicatesOfExactMatches) {
  // Matching is by exact case and needs the dot: ".ZIP" and "zip" drop out, ".zip" stays. The
  // result follows the input's order, with ".rar" listed twice if it was given twice.
  EXPECT_EQ(qbzip::AssociableExtensions({L".ZIP", L".zip", L".lz4", L".iso"}), (Names{L".zip", L".iso"}));
  EXPECT_EQ(qbzip::AssociableExtensions({L".rar", L".7z", L".rar", L".txt", L"zip", L".alz"}),
            (Names{L".rar", L".7z", L".rar", L".alz"}));
  EXPECT_TRUE(qbzip::AssociableExtensions({}).empty());

  EXPECT_EQ(qbzip::ProgIdForExtension(L".iso"), L"QuorbitZip.Iso");
  EXPECT_EQ(qbzip::ProgIdForExtension(L".ISO"), L"QuorbitZip.Archive");
  EXPECT_EQ(qbzip::ProgIdForExtension(L".zip"), L"QuorbitZip.Archive");
  EXPECT_TRUE(qbzip::IsDiskImageExt(L".iso"));
  EXPECT_FALSE(qbzip::IsDiskImageExt(L".img"));
}

TEST(ShellExtensionCopy, ContentHashOfTheWholeFile) {
  Scratch scratch;
  scratch.Put("abc", "abc");
  // The expected text is the published SHA-1 of "abc", so the check doesn't lean on the code under
  // test. The digits are lower case.
  EXPECT_EQ(qbzip::FileSha1Hex(scratch / "abc"), L"a9993e364706816aba3e25717850c26c9cd0d89d");
  scratch.Put("big", std::string(100000, 'a'));  // more than one read chunk
  EXPECT_EQ(qbzip::FileSha1Hex(scratch / "big"), L"c4d4b30851182fc4eb8675494d42fd7f17e29c93");
  // An empty file gives no hash at all, not the SHA-1 of zero bytes, and so looks the same as a
  // missing one.
  scratch.Put("empty", "");
  EXPECT_EQ(qbzip::FileSha1Hex(scratch / "empty"), L"");
  EXPECT_EQ(qbzip::FileSha1Hex(scratch / "missing"), L"");
}

TEST(ShellExtensionCopy, OnlyCopiesOfOtherVersionsAreOld) {
  EXPECT_EQ(qbzip::PerUserCopyName(L"0.11.14"), L"quorbit-shellext-0.11.14.dll");
  // Names are compared without regard to case, so "Quorbit-ShellExt-0.11.14.DLL" counts as the
  // current copy and is kept. Versions aren't ranked: 1.0 is higher than 0.11.14 and is still
  // listed.
  EXPECT_EQ(qbzip::OldCopiesToRemove({L"quorbit-shellext-0.11.13.dll", L"Quorbit-ShellExt-0.11.14.DLL",
                                      L"quorbit-shellext-0.11.14.dll", L"quorbit-shellext-1.0.dll"},
                                     L"quorbit-shellext-0.11.14.dll"),
            (Names{L"quorbit-shellext-0.11.13.dll", L"quorbit-shellext-1.0.dll"}));
}

TEST(ShellExtensionMarker, FirstRunsAndOldHashesAreBroughtToTheStampSilently) {
  const std::wstring stamp = qbzip::kShellExtStamp;
  const std::wstring hash40(40, L'a');
  // With a stamp given, a marker that is blank or 40 characters long is rewritten without a
  // report. One that matches after trimming stays untouched, line end included. Anything else,
  // even 39 characters or the stamp in capitals, is reported and left as it was. An empty stamp
  // reports nothing.
  const struct {
    const char* what;
    std::string before;
    std::wstring stamp;
    bool changed;
    std::string after;
  } cases[] = {
      {"missing", "<missing>", stamp, false, "4f1c9a27d03e6b58"},
      {"empty", "", stamp, false, "4f1c9a27d03e6b58"},
      {"blank lines", " \r\n", stamp, false, "4f1c9a27d03e6b58"},
      {"40 characters", std::string(40, 'a'), stamp, false, "4f1c9a27d03e6b58"},
      {"40 characters and a line end", std::string(40, 'a') + "\n", stamp, false, "4f1c9a27d03e6b58"},
      {"the stamp with a line end", "4f1c9a27d03e6b58\r\n", stamp, false, "4f1c9a27d03e6b58\r\n"},
      {"another build's stamp", "0123456789abcdef", stamp, true, "0123456789abcdef"},
      {"the stamp in capitals", "4F1C9A27D03E6B58", stamp, true, "4F1C9A27D03E6B58"},
      {"39 characters", std::string(39, 'a'), stamp, true, std::string(39, 'a')},
      {"no copy: an empty stamp empties a first marker", "", L"", false, ""},
      {"no copy: an old stamp stays, nothing to report", "0123456789abcdef", L"", false, "0123456789abcdef"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    if (c.before != "<missing>") scratch.Put("marker", c.before);
    qbzip::ShellExtState state;
    qbzip::RunMarkerStep(scratch / "marker", c.stamp, state);
    EXPECT_EQ(state.changed, c.changed);
    // Only a reported change fills in the stamp and the marker's path. The step doesn't write the
    // file in that case, so these two fields are what a later write would need.
    EXPECT_EQ(state.stamp, c.changed ? c.stamp : L"");
    EXPECT_EQ(state.markerPath, c.changed ? scratch / "marker" : L"");
    EXPECT_EQ(scratch.Get("marker"), c.after);
  }
}

TEST(ExplorerCommands, SystemProgramsByFullPathQuotedOnlyWhenNeeded) {
  EXPECT_EQ(qbzip::ExplorerRestartCommand(L"C:\\windows\\system32", L"C:\\windows"),
            L"cmd /c C:\\windows\\system32\\taskkill.exe /f /im explorer.exe & start C:\\windows\\explorer.exe");
  // cmd /c strips a line's outermost quotes; start takes a first quoted
  // argument as the title.
  EXPECT_EQ(qbzip::ExplorerRestartCommand(L"D:\\My Windows\\system32", L"D:\\My Windows"),
            L"cmd /c \"\"D:\\My Windows\\system32\\taskkill.exe\" /f /im explorer.exe & start \"\" "
            L"\"D:\\My Windows\\explorer.exe\"\"");

  // Both paths contain a space, and each is quoted on its own, so the controller receives exactly
  // two arguments after its program name: the word ensure and the whole configuration path.
  EXPECT_EQ(qbzip::Win11ControllerCommandLine(L"C:\\Program Files\\Ctl\\ctl.exe", L"C:\\cfg dir\\menu.json"),
            L"\"C:\\Program Files\\Ctl\\ctl.exe\" ensure \"C:\\cfg dir\\menu.json\"");
}

}  // namespace
