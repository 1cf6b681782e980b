// Naming rules over a made-up file system: stems, the common base folder,
// the archive name for a compress, free numbered variants and path joins.
#include "desktop/jobs/archive_naming.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using qbzip::ArchiveNameFor;
using qbzip::UniqueName;

// Paths that "exist"; folders are the ones ending in "/" in `folders`.
struct FakeDisk {
  // Paths are compared exactly, case and separators included, so each must be written just as the
  // naming code will ask for it.
  std::set<std::wstring> files;
  // Being in this set is what makes a path a folder; the entries carry no closing separator, apart
  // from the drive root.
  std::set<std::wstring> folders;
  // The predicate holds a pointer to this disk, so the disk must outlive it, and paths added later
  // are seen. A folder counts as existing, so its name is taken as well.
  qbzip::PathPredicate Exists() const {
    return [this](const std::wstring& p) { return files.count(p) != 0 || folders.count(p) != 0; };
  }
  qbzip::PathPredicate IsFolder() const {
    return [this](const std::wstring& p) { return folders.count(p) != 0; };
  }
};

// Case does not matter, and a double extension goes as one: Photos.TAR.GZ gives Photos. A stem is
// not cut down to nothing, so .zip stays whole and .tar.gz loses only .gz. A path that ends in a
// separator has an empty stem.
TEST(ArchiveNaming, StemDropsOneArchiveExtension) {
  const struct {
    const wchar_t* path;
    const wchar_t* stem;
  } cases[] = {
      {L"C:\\in\\Photos.TAR.GZ", L"Photos"}, {L"a.zip", L"a"},        {L".zip", L".zip"},
      {L".tar.gz", L".tar"},                 {L"notes.txt", L"notes.txt"}, {L"data.tgz", L"data"},
      {L"C:/x/backup.tar.zst", L"backup"},   {L"Setup.Z", L"Setup"},   {L"a.b.7z", L"a.b"},
      {L"x.tar.lz4", L"x"},                  {L"C:\\dir\\", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(qbzip::ArchiveStem(c.path), c.stem) << c.path;
}

// Whole components are compared, with case: C:\a and C:\ab share only "C:", while C:\A and c:\a
// share nothing. A single file gives its folder, but a path ending in a separator gives that
// folder itself.
TEST(ArchiveNaming, CommonBaseFolder) {
  using Paths = std::vector<std::wstring>;
  const struct {
    Paths paths;
    const wchar_t* base;
  } cases[] = {
      {{}, L""},
      {{L"C:\\a\\x.txt", L"C:\\a\\b\\y.txt"}, L"C:\\a"},
      {{L"C:\\a\\b\\y.txt", L"C:\\a\\x.txt"}, L"C:\\a"},
      {{L"C:\\a\\x", L"C:\\ab\\y"}, L"C:"},
      {{L"C:\\A\\x", L"c:\\a\\y"}, L""},
      {{L"C:\\w\\one.txt"}, L"C:\\w"},
      {{L"plain.txt"}, L"."},
      {{L"C:\\w\\Docs\\"}, L"C:\\w\\Docs"},
      {{L"C:\\a\\x", L"D:\\a\\y", L"C:\\a\\z"}, L""},
      {{L"C:/a/x", L"C:/a/b/y"}, L"C:/a"},
  };
  for (const auto& c : cases) EXPECT_EQ(qbzip::CommonBaseFolder(c.paths), c.base) << c.paths.size();
}

TEST(ArchiveNaming, ArchiveNameForACompress) {
  FakeDisk disk;
  // Being a folder decides whether a dot begins an extension: my.photos becomes my.photos.zip,
  // while the file report.final.docx loses .docx.
  disk.folders = {L"C:\\w\\Project", L"C:\\w\\my.photos", L"C:\\"};
  // This makes the plain name for taken.txt unavailable, so the numbered variant follows.
  disk.files = {L"C:\\w\\taken.zip"};
  using Paths = std::vector<std::wstring>;
  // One path lends its own name and the archive goes beside it. Several lend the name of their
  // common folder and the archive goes inside: two files in Pics give Pics\Pics.zip. The leading
  // dot of .profile begins no extension.
  const struct {
    Paths paths;
    const wchar_t* name;
  } cases[] = {
      {{}, L""},
      {{L"C:\\w\\report.final.docx"}, L"C:\\w\\report.final.zip"},
      {{L"C:\\w\\logs.tar.zst"}, L"C:\\w\\logs.zip"},
      {{L"C:\\w\\Project\\"}, L"C:\\w\\Project.zip"},
      {{L"C:\\w\\my.photos"}, L"C:\\w\\my.photos.zip"},
      {{L"C:\\w\\.profile"}, L"C:\\w\\.profile.zip"},
      {{L"C:\\w\\Pics\\a.jpg", L"C:\\w\\Pics\\b.jpg"}, L"C:\\w\\Pics\\Pics.zip"},
      {{L"C:\\w\\taken.txt"}, L"C:\\w\\taken (2).zip"},
      {{L"relative.txt"}, L"relative.zip"},
      // A drive root has no name to lend: the archive goes into the root.
      {{L"C:\\a.txt", L"C:\\b.txt"}, L"C:\\archive.zip"},
      {{L"C:\\"}, L"C:\\archive.zip"},
      {{L"D:"}, L"D:\\archive.zip"},
      {{L"C:\\a.txt"}, L"C:\\a.zip"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ArchiveNameFor(c.paths, disk.Exists(), disk.IsFolder()), c.name)
        << (c.paths.empty() ? std::wstring(L"(none)") : c.paths.front()).size();
}

TEST(ArchiveNaming, UniqueNameNumbersBeforeTheWholeExtension) {
  FakeDisk disk;
  // With a.tar.gz and its (2) both taken, the search goes on to (3). The number goes before
  // .tar.gz as a whole, and .TAR.xz is known as a double extension but keeps its case. The name
  // .hidden has no extension, so its number goes last.
  disk.files = {L"C:\\o\\a.tar.gz", L"C:\\o\\a (2).tar.gz", L"C:\\o\\a.tar", L"C:\\o\\.hidden",
                L"C:\\o\\b.TAR.xz", L"free.txt"};
  disk.folders = {L"C:\\o\\Stuff"};
  const struct {
    const wchar_t* path;
    const wchar_t* unique;
  } cases[] = {
      {L"C:\\o\\new.zip", L"C:\\o\\new.zip"},  {L"C:\\o\\a.tar.gz", L"C:\\o\\a (3).tar.gz"},
      {L"C:\\o\\a.tar", L"C:\\o\\a (2).tar"},  {L"C:\\o\\Stuff", L"C:\\o\\Stuff (2)"},
      {L"C:\\o\\.hidden", L"C:\\o\\.hidden (2)"}, {L"C:\\o\\b.TAR.xz", L"C:\\o\\b (2).TAR.xz"},
      {L"free.txt", L"free (2).txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(UniqueName(c.path, disk.Exists()), c.unique) << c.path;

  // Every candidate taken: the path comes back as it was.
  EXPECT_EQ(UniqueName(L"C:\\full.zip", [](const std::wstring&) { return true; }), L"C:\\full.zip");
}

// A numbered name is read back as UniqueName wrote it, so that a name taken
// later is followed by the next number rather than numbered twice.
TEST(ArchiveNaming, NumberedNamesReadBackAsWritten) {
  // Numbers start at 2, since UniqueName writes no (1), and have at most five digits and no
  // leading zero. A space must stand before the bracket and a name before the space. Only the last
  // number is taken off: "my docs (2) (4).zip" gives 4 and keeps the (2).
  const struct {
    const wchar_t* path;
    bool numbered;
    const wchar_t* unnumbered;
    int number;
  } cases[] = {
      {L"C:\\o\\a (2).zip", true, L"C:\\o\\a.zip", 2},
      {L"C:\\o\\a (17).tar.gz", true, L"C:\\o\\a.tar.gz", 17},
      {L"C:\\o\\.hidden (3)", true, L"C:\\o\\.hidden", 3},
      {L"C:\\o\\Stuff (99999)", true, L"C:\\o\\Stuff", 99999},
      {L"my docs (2) (4).zip", true, L"my docs (2).zip", 4},
      {L"C:\\o\\a.zip", false, L"", 0},
      {L"C:\\o\\a (1).zip", false, L"", 0},
      {L"C:\\o\\a (02).zip", false, L"", 0},
      {L"C:\\o\\a (x).zip", false, L"", 0},
      {L"C:\\o\\a ().zip", false, L"", 0},
      {L"C:\\o\\a(2).zip", false, L"", 0},
      {L"C:\\o\\ (2).zip", false, L"", 0},
      {L"C:\\o\\a (123456).zip", false, L"", 0},
  };
  for (const auto& c : cases) {
    std::wstring unnumbered;
    int number = 0;
    EXPECT_EQ(qbzip::SplitNumberedName(c.path, unnumbered, number), c.numbered) << c.path;
    // For a refused name only the result is checked; the empty text and 0 in the table are
    // fillers.
    if (!c.numbered) continue;
    EXPECT_EQ(unnumbered, c.unnumbered) << c.path;
    EXPECT_EQ(number, c.number) << c.path;
    // Putting the number back must give the very same path, so splitting and numbering have to
    // agree on where the extension begins.
    EXPECT_EQ(qbzip::NumberedName(unnumbered, number), c.path) << c.path;
  }
}

TEST(ArchiveNaming, JoinAndFolderOfPath) {
  // "." and an empty folder add no prefix, so a relative name stays as short as it was given.
  EXPECT_EQ(qbzip::JoinPath(L".", L"a.zip"), L"a.zip");
  EXPECT_EQ(qbzip::JoinPath(L"", L"a.zip"), L"a.zip");
  // A separator already at the end is not doubled. Where one is needed it is a backslash, even
  // after a path written with slashes, as in the next line.
  EXPECT_EQ(qbzip::JoinPath(L"C:\\", L"a.zip"), L"C:\\a.zip");
  EXPECT_EQ(qbzip::JoinPath(L"C:/x", L"a.zip"), L"C:/x\\a.zip");
  EXPECT_EQ(qbzip::FolderOfPath(L"C:\\a\\"), L"C:\\a");
  EXPECT_EQ(qbzip::FolderOfPath(L"name"), L".");
  EXPECT_EQ(qbzip::FolderOfPath(L"\\name"), L"\\");
  // The drive comes back without its separator, which by itself means the current folder on that
  // drive. EngineBaseFolder, tested below, gives the root instead.
  EXPECT_EQ(qbzip::FolderOfPath(L"C:\\name"), L"C:");
}

TEST(ArchiveNaming, EnginePathsKeepOnlyARootsSeparator) {
  // Closing separators go, except where they make the root: "R:" becomes "R:\", but a share's root
  // stands without one. Only a letter names a drive, so "1:\" is treated as an ordinary name. A
  // leading dash gets ".\" before it, so that the path does not look like an option.
  const struct {
    const wchar_t* path;
    const wchar_t* engine;
    bool root;
  } cases[] = {
      {L"C:\\w\\photos\\", L"C:\\w\\photos", false},
      {L"C:\\w\\photos\\/\\", L"C:\\w\\photos", false},
      {L"C:\\w\\photos", L"C:\\w\\photos", false},
      {L"R:\\", L"R:\\", true},
      {L"R:", L"R:\\", true},
      {L"r://", L"r:\\", true},
      {L"\\\\?\\R:\\", L"\\\\?\\R:\\", true},
      {L"\\", L"\\", true},
      {L"//", L"\\", true},
      {L"\\\\server\\share\\", L"\\\\server\\share", true},
      {L"\\\\server\\share\\sub", L"\\\\server\\share\\sub", false},
      {L"\\\\server", L"\\\\server", false},
      {L"R:x", L"R:x", false},
      {L"1:\\", L"1:", false},
      {L"top:x", L"top:x", false},
      {L"con", L"con", false},
      {L"photos\\", L"photos", false},
      {L"--password", L".\\--password", false},
      {L"-x\\", L".\\-x", false},
      {L"", L"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qbzip::EngineInputPath(c.path), c.engine) << c.path;
    EXPECT_EQ(qbzip::IsRootFolder(c.path), c.root) << c.path;
  }
}

TEST(ArchiveNaming, EngineBaseFolderNamesADrivesRootNotItsCurrentFolder) {
  using Paths = std::vector<std::wstring>;
  // These follow CommonBaseFolder except for a bare drive: C:\a\x and C:\ab\y share "C:", which
  // becomes "C:\" here. An empty result stays empty and "." stays as it is.
  const struct {
    Paths paths;
    const wchar_t* base;
  } cases[] = {
      {{L"C:\\w\\photos"}, L"C:\\w"},
      {{L"R:\\"}, L"R:\\"},
      {{L"C:\\a.txt", L"C:\\b.txt"}, L"C:\\"},
      {{L"C:\\a\\x", L"C:\\ab\\y"}, L"C:\\"},
      {{L"C:\\A\\x", L"c:\\a\\y"}, L""},
      {{L"plain.txt"}, L"."},
  };
  // The label reads the first path, so each case in this table needs at least one.
  for (const auto& c : cases) EXPECT_EQ(qbzip::EngineBaseFolder(c.paths), c.base) << c.paths.front();
}

}  // namespace
