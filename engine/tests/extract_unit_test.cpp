// The two pieces of extraction that decide on their own: where an entry may
// be written without losing anything of the user's, and how a failed run is
// taken back.
#include "engine/extract_target.h"
#include "engine/extract_undo.h"
#include "engine/os/file_identity.h"
#include "engine/os/os.h"
#include "engine/paths.h"
#include "engine/tests/run_engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Each test owns one Scratch. The folder is made when the object is built and removed with all its
// contents when the test leaves scope, also when an ASSERT ends the test early.
struct Scratch {
  std::string root = MakeScratchFolder("extract-unit");
  ~Scratch() { RemoveTree(root); }
  std::string At(const std::string& rel) const { return root + "/" + rel; }
  // Makes the parent folders first, so a test can name a deep path directly. ASSERT_TRUE needs a
  // function returning void, and a failure ends only this helper: the calling test runs on, though
  // it is marked failed.
  void File(const std::string& rel, const std::string& bytes) const {
    fs::create_directories(fs::path(At(rel)).parent_path());
    ASSERT_TRUE(WriteFileBytes(At(rel), bytes));
  }
  // The marker keeps a file that is gone apart from one that is there but empty.
  std::string Read(const std::string& rel) const {
    std::string bytes;
    return ReadFileBytes(At(rel), bytes) ? bytes : "<missing>";
  }
};

using Kind = TargetDecision::Kind;

#ifdef _WIN32
// Ends with its separator on both platforms, so a test can append an entry name directly.
constexpr const char* kRootForTest = "R:\\";
#else
constexpr const char* kRootForTest = "/";
#endif

TEST(ExtractTarget, FolderOnTheWayOverAFileIsRefusedNamingTheFile) {
  Scratch s;
  s.File("docs", "mine");
  // Overwrite makes no difference here: it never lets a folder take the place of a file.
  for (bool overwrite : {false, true}) {
    ExtractPlace place = MakeExtractPlace(s.root, overwrite);
    TargetDecision folder = DecideTarget(place, "docs/", true);
    EXPECT_EQ(folder.kind, Kind::Refuse);
    EXPECT_NE(folder.message.find(s.At("docs")), std::string::npos) << folder.message;
    // The file need not be the direct parent: "docs" stands two levels above a.txt and still
    // blocks the entry.
    TargetDecision inside = DecideTarget(place, "docs/deeper/a.txt", false);
    EXPECT_EQ(inside.kind, Kind::Refuse);
  }
  // Deciding must leave the disk alone, so the file still has its bytes after four refused
  // decisions.
  EXPECT_EQ(s.Read("docs"), "mine");
}

// Without --overwrite a file's name is left to its naming, which turns to
// BesideTakenName when it finds the name taken.
TargetDecision FreeNameFor(ExtractPlace& place, const std::string& name) {
  TargetDecision asked = DecideTarget(place, name, false);
  // A refusal or skip goes back unchanged, so the caller's check of kind sees it instead of a free
  // name made up for an entry that must not be written.
  if (asked.kind != Kind::Write) return asked;
  EXPECT_FALSE(asked.replaces_existing);
  return BesideTakenName(place, asked, name);
}

TEST(ExtractTarget, FileOverAFolderGetsAFreeNameEvenUnderOverwrite) {
  Scratch s;
  s.File("thing/in", "x");
  // Takes the first free candidate too, so the search has to go on to "thing (3)".
  s.File("thing (2)", "taken");
  for (bool overwrite : {false, true}) {
    ExtractPlace place = MakeExtractPlace(s.root, overwrite);
    // Under overwrite DecideTarget finds the free name by itself, since a file cannot replace a
    // folder. Without overwrite it leaves the name as asked, and the second step through
    // BesideTakenName is needed.
    TargetDecision d = overwrite ? DecideTarget(place, "thing", false) : FreeNameFor(place, "thing");
    EXPECT_EQ(d.kind, Kind::Write);
    EXPECT_EQ(d.name, "thing (3)");
    EXPECT_FALSE(d.replaces_existing);
    EXPECT_TRUE(d.target_missing);
  }
}

TEST(ExtractTarget, FileOverAFileIsMovedAsideOnlyUnderOverwrite) {
  Scratch s;
  s.File("a.txt", "old");
  ExtractPlace plain = MakeExtractPlace(s.root + "/", false);
  // The trailing slash of the destination and the "./" of the entry must both vanish from the
  // path, and the number goes before the extension: "a (2).txt", not "a.txt (2)".
  TargetDecision free_name = FreeNameFor(plain, "./a.txt");
  EXPECT_EQ(free_name.name, "a (2).txt");
  EXPECT_EQ(free_name.path, s.At("a (2).txt"));

  ExtractPlace overwrite = MakeExtractPlace(s.root, true);
  TargetDecision replace = DecideTarget(overwrite, "a.txt", false);
  EXPECT_EQ(replace.kind, Kind::Write);
  EXPECT_EQ(replace.path, s.At("a.txt"));
  EXPECT_TRUE(replace.replaces_existing);
}

TEST(ExtractTarget, MissingFoldersAreListedOutermostFirstDestinationIncluded) {
  Scratch s;
  ExtractPlace place = MakeExtractPlace(s.At("new/dest"), false);
  TargetDecision d = DecideTarget(place, "x/y/z.txt", false);
  ASSERT_EQ(d.kind, Kind::Write);
  // The order matters to whoever makes them: create_directory makes one level at a time and fails
  // when the parent is not there yet.
  EXPECT_EQ(NewFolders(d), (std::vector<std::string>{s.At("new"), s.At("new/dest"), s.At("new/dest/x"),
                                                     s.At("new/dest/x/y")}));
  for (const std::string& folder : NewFolders(d)) fs::create_directory(folder);
  NoteTargetWritten(place, d, false);
  // Shares x with the first entry. With the folders made and the write noted in the same place,
  // nothing is left to make for it.
  TargetDecision second = DecideTarget(place, "x/other.txt", false);
  EXPECT_TRUE(NewFolders(second).empty());
}

TEST(ExtractTarget, DestinationBehindAFileIsRefused) {
  Scratch s;
  s.File("plain", "data");
  // Here the obstacle lies in the destination's own path, not in the entry's name: "plain" is a
  // file, so no folder can be made below it.
  ExtractPlace place = MakeExtractPlace(s.At("plain/dest"), false);
  EXPECT_EQ(DecideTarget(place, "a.txt", false).kind, Kind::Refuse);
}

TEST(ExtractTarget, FoldersTheUserHadAreKeptAndThoseOfTheRunWritten) {
  Scratch s;
  fs::create_directories(s.At("mine"));
  ExtractPlace place = MakeExtractPlace(s.root, false);
  EXPECT_EQ(DecideTarget(place, "mine/", true).kind, Kind::KeepFolder);

  TargetDecision file = DecideTarget(place, "made/f.txt", false);
  ExtractUndoLog log;
  std::string failed_at;
  os::ErrorCode error = 0;
  // Makes "made" on disk and marks it as the run's own. The file itself is not written; the test
  // only notes it as if it were.
  ASSERT_EQ(MakeWayFolders(place, log, file, failed_at, error), WayResult::Made);
  NoteTargetWritten(place, file, false);
  TargetDecision later = DecideTarget(place, "made/", true);
  // The folder already stands, yet its entry is still Write rather than KeepFolder, because this
  // run made it. Compare "mine/" above, which was there before the run.
  EXPECT_EQ(later.kind, Kind::Write);
  EXPECT_FALSE(later.target_missing);
}

TEST(ExtractTarget, NamesOfTheDestinationItselfAreSkippedAndClimbingNamesLeftUnchecked) {
  Scratch s;
  ExtractPlace place = MakeExtractPlace(s.root, true);
  for (const char* name : {".", "./", "./.", "//"}) {
    EXPECT_EQ(DecideTarget(place, name, true).kind, Kind::Skip) << name;
  }
  // Lands beside the scratch folder, outside what the destructor removes, so the test deletes it
  // by hand at the end.
  s.File("../outside-probe", "");
  TargetDecision climb = DecideTarget(place, "../outside-probe", false);
  EXPECT_EQ(climb.kind, Kind::Write);
  // With unchecked set, the other fields say nothing about the disk: replaces_existing stays false
  // although the file exists and overwrite is on.
  EXPECT_TRUE(climb.unchecked);
  EXPECT_FALSE(climb.replaces_existing);
  EXPECT_TRUE(NewFolders(climb).empty());
  fs::remove(s.At("../outside-probe"));
}

#ifndef _WIN32
TEST(ExtractTarget, LinksAreNeitherFollowedNorReplacedWithoutOverwrite) {
  Scratch s;
  fs::create_directories(s.At("real"));
  fs::create_directory_symlink(s.At("real"), s.At("via"));
  // The link's target does not exist, so a check that follows links would call this name free. The
  // name has to be looked up as the link itself.
  fs::create_symlink("nowhere", s.At("dangling"));
  ExtractPlace place = MakeExtractPlace(s.root, false);
  // The link leads to a real folder, and the entry is refused all the same, as is a folder entry
  // with the link's own name.
  EXPECT_EQ(DecideTarget(place, "via/x.txt", false).kind, Kind::Refuse);
  EXPECT_EQ(DecideTarget(place, "via/", true).kind, Kind::Refuse);
  // A dangling link is a taken name like any other.
  const TargetDecision beside = FreeNameFor(place, "dangling");
  EXPECT_EQ(beside.kind, Kind::Write);
  EXPECT_EQ(beside.name, "dangling (2)");
  ExtractPlace overwrite = MakeExtractPlace(s.root, true);
  TargetDecision d = DecideTarget(overwrite, "dangling", false);
  EXPECT_EQ(d.kind, Kind::Write);
  EXPECT_TRUE(d.replaces_existing);
}
#endif

TEST(ExtractUndo, OneNameWrittenTwiceUnderOverwriteGivesTheUsersFileBack) {
  Scratch s;
  s.File("d.txt", "user");
  ExtractUndoLog log;
  // The user's file moved aside, the first entry written, that one moved
  // aside in turn, the second entry written.
  fs::rename(s.At("d.txt"), s.At("d.txt.bak1"));
  NoteMovedAside(log, s.At("d.txt"), s.At("d.txt.bak1"), 1);
  NoteCreated(log, s.At("d.txt"), false);
  s.File("d.txt", "one");
  fs::rename(s.At("d.txt"), s.At("d.txt.bak2"));
  NoteMovedAside(log, s.At("d.txt"), s.At("d.txt.bak2"), 2);
  NoteCreated(log, s.At("d.txt"), false);
  s.File("d.txt", "two");

  // Taken back from last to first: "two" goes, bak2 brings "one" back, "one" goes, bak1 brings
  // "user" back. From first to last, the user's file would be put back and then deleted as one the
  // run had created.
  RollbackExtract(log);
  EXPECT_EQ(s.Read("d.txt"), "user");
  EXPECT_FALSE(FileExists(s.At("d.txt.bak1")));
  EXPECT_FALSE(FileExists(s.At("d.txt.bak2")));
}

#ifndef _WIN32
TEST(ExtractUndo, AMovedAsideLinkComesBackEvenWhenItLeadsNowhere) {
  Scratch s;
  fs::create_symlink("nowhere", s.At("d.txt"));
  ExtractUndoLog log;
  // Noted before the rename here, after it in the test above; rollback must cope with both orders.
  NoteMovedAside(log, s.At("d.txt"), s.At("d.txt.bak1"), 1);
  fs::rename(s.At("d.txt"), s.At("d.txt.bak1"));
  NoteCreated(log, s.At("d.txt"), false);
  s.File("d.txt", "new");

  RollbackExtract(log);
  // symlink_status looks at the link itself. A plain exists would report false even after a
  // correct rollback, since "nowhere" is not there.
  ASSERT_TRUE(fs::is_symlink(fs::symlink_status(s.At("d.txt"))));
  EXPECT_EQ(fs::read_symlink(s.At("d.txt")), "nowhere");
  EXPECT_FALSE(fs::exists(fs::symlink_status(s.At("d.txt.bak1"))));
}
#endif

TEST(ExtractUndo, RollbackRemovesOnlyWhatTheRunMade) {
  Scratch s;
  s.File("old/kept.txt", "kept");
  ExtractUndoLog log;
  // Only the note is made here; the folder itself comes into being when File makes the parents of
  // new/f.txt.
  NoteCreated(log, s.At("new"), true);
  s.File("new/f.txt", "f");
  NoteCreated(log, s.At("new/f.txt"), false);
  // The folder "old" is never noted, so rollback may take g.txt out of it but must leave the
  // folder standing.
  NoteCreated(log, s.At("old/g.txt"), false);
  s.File("old/g.txt", "g");
  // Something that appeared in a folder of the run from elsewhere keeps it.
  NoteCreated(log, s.At("shared"), true);
  // This file is not in the log. Rollback may therefore remove a noted folder only when it is
  // empty, never with its contents.
  s.File("shared/foreign.txt", "x");
  // On POSIX, deleting f.txt needs write permission on its folder, so rollback has to cope with a
  // folder the run left read-only.
  fs::permissions(s.At("new"), fs::perms::owner_read | fs::perms::owner_exec);

  RollbackExtract(log);
  EXPECT_FALSE(fs::exists(s.At("new")));
  EXPECT_FALSE(FileExists(s.At("old/g.txt")));
  EXPECT_EQ(s.Read("old/kept.txt"), "kept");
  EXPECT_EQ(s.Read("shared/foreign.txt"), "x");
}

TEST(ExtractUndo, BackupsGoAfterSuccess) {
  Scratch s;
  s.File("a.txt", "new");
  s.File("a.txt.bak", "old");
  ExtractUndoLog log;
  NoteMovedAside(log, s.At("a.txt"), s.At("a.txt.bak"), 1);
  // The counterpart of RollbackExtract for a run that succeeded: the new file stays and the old
  // bytes are given up, so no rollback can follow.
  DeleteOverwriteBackups(log);
  EXPECT_FALSE(FileExists(s.At("a.txt.bak")));
  EXPECT_EQ(s.Read("a.txt"), "new");
}

// A folder on the way that someone else made between the look and the
// making is the user's: not noted as the run's, and its own folder entry
// later merges into it and leaves it as it is.
TEST(ExtractTarget, AFolderFoundStandingOnTheWayIsTheUsers) {
  Scratch s;
  ExtractPlace place = MakeExtractPlace(s.root, false);
  TargetDecision file = DecideTarget(place, "sub/c.txt", false);
  ASSERT_EQ(file.folder_ends.size(), 1u);
  // Made after the decision, which still lists "sub" as missing; this plays the part of someone
  // else stepping in between.
  fs::create_directories(s.At("sub"));
  ExtractUndoLog log;
  std::string failed_at;
  os::ErrorCode error = 0;
  ASSERT_EQ(MakeWayFolders(place, log, file, failed_at, error), WayResult::Made);
  // A folder found standing still counts as Made, but it is tallied in folders_found and leaves no
  // change in the log. That is why the rollback below does not touch it.
  EXPECT_EQ(file.folders_found, 1u);
  EXPECT_TRUE(log.changes.empty());
  NoteTargetWritten(place, file, false);
  EXPECT_EQ(DecideTarget(place, "sub/", true).kind, Kind::KeepFolder);
  RollbackExtract(log);
  EXPECT_TRUE(fs::is_directory(s.At("sub")));
}

// A drive root keeps the separator without which it names the drive's
// current folder (R:) or the volume itself (\\?\R:); entries go below it.
TEST(ExtractTarget, ARootStaysARootAndTakesEntriesBelowIt) {
  struct Row {
    const char* dest;
    const char* kept;
  };
  const std::vector<Row> rows = {
      {"/", "/"}, {"/a/b//", "/a/b"}, {"a", "a"},
#ifdef _WIN32
      {"R:\\", "R:\\"}, {"R:/", "R:/"}, {"\\\\?\\R:\\", "\\\\?\\R:\\"}, {"R:\\sub\\", "R:\\sub"},
      {"\\\\?\\R:\\sub\\\\", "\\\\?\\R:\\sub"},
#endif
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.dest);
    EXPECT_EQ(WithoutTrailingSeparators(row.dest), row.kept);
    // The place must apply the same trimming as the function alone, or paths built from dest would
    // start differently.
    EXPECT_EQ(MakeExtractPlace(row.dest, false).dest, row.kept);
  }
  ExtractPlace root = MakeExtractPlace(kRootForTest, false);
  const TargetDecision nested = DecideTarget(root, "s/a.txt", false);
  // No second separator may slip in after a root: "/" gives "/s/a.txt", not "//s/a.txt".
  EXPECT_EQ(nested.path, std::string(kRootForTest) + "s/a.txt");
}

// --- File identity -----------------------------------------------------------

// What a name leads to, read from an open handle as from the name itself.
os::FileIdentity IdentityThroughHandle(const std::string& path) {
  os::FileIdentity identity;
#ifdef _WIN32
  // Opened without FILE_FLAG_BACKUP_SEMANTICS, so this helper works for files but not for folders.
  HANDLE handle = CreateFileW(os::WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(handle, INVALID_HANDLE_VALUE) << path;
  EXPECT_TRUE(os::IdentityOfHandle(reinterpret_cast<std::intptr_t>(handle), identity));
  CloseHandle(handle);
#else
  // open follows a symbolic link, so this agrees with IdentityAt only for names that are not
  // links.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << path;
  EXPECT_TRUE(os::IdentityOfHandle(fd, identity));
  close(fd);
#endif
  return identity;
}

os::FileIdentity IdentityAt(const std::string& path) {
  os::FileIdentity identity;
  EXPECT_TRUE(os::IdentityOfPath(path, identity)) << path;
  return identity;
}

TEST(FileIdentity, EveryNameOfOneFileGivesItsIdentityAndNoOtherFileDoes) {
  Scratch s;
  s.File("LongFileName.txt", "one");
  s.File("other.txt", "two");
  os::ErrorCode error = 0;
  // A hard link is a second name for the same file, so both names must give one identity.
  ASSERT_TRUE(os::MakeHardLink(s.At("LongFileName.txt"), s.At("second name.txt"), error));

  const os::FileIdentity file = IdentityAt(s.At("LongFileName.txt"));
  EXPECT_EQ(IdentityThroughHandle(s.At("LongFileName.txt")), file);
  EXPECT_EQ(IdentityAt(s.At("second name.txt")), file);
  EXPECT_FALSE(IdentityAt(s.At("other.txt")) == file);
  EXPECT_FALSE(IdentityAt(s.root) == file);
  os::FileIdentity none;
  EXPECT_FALSE(os::IdentityOfPath(s.At("missing.txt"), none));
#ifdef _WIN32
  // The system's short name for the file, where the volume makes them.
  std::wstring shortened(1024, L'\0');
  const DWORD got = GetShortPathNameW(os::WidePath(s.At("LongFileName.txt")).c_str(), shortened.data(),
                                      static_cast<DWORD>(shortened.size()));
  ASSERT_GT(got, 0u);
  // On success the returned length leaves out the terminating null, so this cuts the buffer to
  // exactly the name.
  shortened.resize(got);
  const std::string short_name = WideToUtf8(shortened);
  // Where the volume keeps no short names the call hands back the long one, and comparing that
  // would prove nothing new.
  if (short_name.find('~') != std::string::npos) {
    EXPECT_EQ(IdentityAt(short_name), file) << short_name;
  }
#else
  // A link is itself, not the file it points at.
  fs::create_symlink("LongFileName.txt", s.At("link"));
  EXPECT_FALSE(IdentityAt(s.At("link")) == file);
#endif
}

}  // namespace
