// The Windows held folders under Wine: everything is made relative to the
// folder handle the run holds, whatever another program does to the paths
// meanwhile. The Unix links come from held_folder_links.sh (QB_HELD_LINKS);
// without it those cases are skipped.
#include "engine/os/held_folder.h"
#include "engine/tests/run_engine.h"

#include <gtest/gtest.h>

#include <windows.h>
// HeldFolder::CreateFile is no Win32 call.
#undef CreateFile

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::wstring Wide(const std::string& path) { return os::WidePath(path); }

std::string Contents(const std::string& path) {
  std::string bytes;
  return ReadFileBytes(path, bytes) ? bytes : std::string("<missing>");
}

std::set<std::string> NamesIn(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fs::path(Wide(folder)), ec)) {
    names.insert(WideToUtf8(entry.path().filename().wstring()));
  }
  return names;
}

os::FileIdentity IdentityAt(const std::string& path) {
  os::FileIdentity identity;
  EXPECT_TRUE(os::IdentityOfPath(path, identity)) << path;
  return identity;
}

// The folder of held_folder_links.sh, in the engine's form; empty without it.
std::string LinksFolder() {
  const char* root = std::getenv("QB_HELD_LINKS");
  return root != nullptr && *root != '\0' ? EngineFormOf(root) : std::string();
}

// A file of the run in `folder`: made, written and finished there.
os::FileIdentity MakeRunFile(const os::HeldFolder& folder, const std::string& name, const std::string& bytes,
                             std::uint32_t mode = 0644) {
  os::EntryFile file;
  os::ErrorCode error = 0;
  os::FileIdentity identity;
  EXPECT_EQ(folder.CreateFile(name, file, error), os::Made::Made) << name << " " << error;
  EXPECT_TRUE(file.Write(bytes.data(), bytes.size(), error));
  EXPECT_TRUE(file.Identity(identity));
  os::StoredMeta meta;
  meta.mode = mode;
  EXPECT_TRUE(file.Finish(-1, meta, error));
  return identity;
}

bool IsReadOnly(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

class HeldFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeScratchFolder("held");
    ASSERT_FALSE(dir_.empty());
    os::ErrorCode error = 0;
    ASSERT_TRUE(held_.Open(dir_, error)) << error;
  }
  void TearDown() override {
    os::SetFaultPlan("");
    held_ = os::HeldFolder();
    // Read-only marks the tests leave would keep RemoveTree from its work.
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(Wide(dir_)), ec)) {
      SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    RemoveTree(dir_);
  }
  std::string At(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
  os::HeldFolder held_;
};

// Every create is exclusive: a name that stands, whatever stands there, is
// Taken and stays as it was; a create into a link never lands beyond it.
TEST_F(HeldFolderTest, MakesOnlyWhereNothingStands) {
  const std::string links = LinksFolder();
  struct Standing {
    const char* name;
    bool from_links;  // one of held_folder_links.sh's
  };
  const Standing standing[] = {
      {"a file", false}, {"a folder", false}, {"dangling", true}, {"to-outside", true}};
  struct Op {
    const char* label;
    std::function<os::Made(const os::HeldFolder&, const std::string&, os::ErrorCode&)> make;
  };
  os::HeldFolder run_files;
  os::ErrorCode error = 0;
  ASSERT_EQ(held_.MakeFolder("run", run_files, error), os::Made::Made);
  const os::FileIdentity source_identity = MakeRunFile(run_files, "source.txt", "run");
  const Op ops[] = {
      {"CreateFile",
       [](const os::HeldFolder& in, const std::string& name, os::ErrorCode& e) {
         os::EntryFile file;
         return in.CreateFile(name, file, e);
       }},
      {"MakeFolder",
       [](const os::HeldFolder& in, const std::string& name, os::ErrorCode& e) {
         os::HeldFolder child;
         const os::Made made = in.MakeFolder(name, child, e);
         if (made == os::Made::Made) EXPECT_TRUE(child.IsOpen());
         return made;
       }},
      {"MakeHardLink",
       [&](const os::HeldFolder& in, const std::string& name, os::ErrorCode& e) {
         os::EntryFile source;
         bool mismatch = false;
         EXPECT_TRUE(run_files.OpenLinkSource("source.txt", source_identity, source, mismatch, e));
         return in.MakeHardLink(source, name, e);
       }},
      {"MakeSymlink",
       [](const os::HeldFolder& in, const std::string& name, os::ErrorCode& e) {
         return in.MakeSymlink(name, "source.txt", os::LinkTo::File, e);
       }},
  };

  for (const Standing& stands : standing) {
    if (stands.from_links && links.empty()) continue;
    os::HeldFolder in;
    std::string folder = dir_;
    if (stands.from_links) {
      folder = links + "/held";
      ASSERT_TRUE(in.Open(folder, error));
    } else {
      ASSERT_TRUE(in.Open(dir_, error));
      ASSERT_TRUE(WriteFileBytes(At("a file"), "theirs"));
      ASSERT_TRUE(CreateDirectoryW(Wide(At("a folder")).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    }
    for (const Op& op : ops) {
      // Wine makes no symbolic link and says it did; where it hides what
      // stands, nothing tells the name is taken.
      if (std::string(op.label) == "MakeSymlink" && std::string(stands.name) == "dangling") continue;
      SCOPED_TRACE(std::string(op.label) + " at " + stands.name);
      error = 0;
      EXPECT_EQ(op.make(in, stands.name, error), os::Made::Taken);
      EXPECT_TRUE(os::IsNameTaken(error)) << error;
    }
    if (!stands.from_links) {
      EXPECT_EQ(Contents(At("a file")), "theirs");
      EXPECT_TRUE(NamesIn(At("a folder")).empty());
    }
  }
  if (!links.empty()) EXPECT_EQ(NamesIn(links + "/outside"), std::set<std::string>{"keep.txt"});

  // Where nothing stands, each is made once.
  for (const Op& op : ops) {
    SCOPED_TRACE(op.label);
    const std::string name = std::string("new ") + op.label;
    error = 0;
    const os::Made first = op.make(held_, name, error);
    EXPECT_EQ(first, os::Made::Made) << error;
    // Wine makes no symbolic links at all (its call reports success).
    if (std::string(op.label) == "MakeSymlink" && held_.KindOf(name) == os::NoFollowKind::Missing) continue;
    EXPECT_EQ(op.make(held_, name, error), os::Made::Taken);
  }
  EXPECT_EQ(IdentityAt(At("new MakeHardLink")), source_identity);
  EXPECT_EQ(Contents(At("new MakeHardLink")), "run");

  // The fault plan's "create" step fails a create before anything is made.
  os::SetFaultPlan("create:1");
  os::EntryFile faulted;
  EXPECT_EQ(held_.CreateFile("faulted.txt", faulted, error), os::Made::Failed);
  EXPECT_EQ(held_.KindOf("faulted.txt"), os::NoFollowKind::Missing);
  os::SetFaultPlan("");

  // A name of one character: the shortest record a link or move gives.
  os::EntryFile source;
  bool mismatch = false;
  ASSERT_TRUE(run_files.OpenLinkSource("source.txt", source_identity, source, mismatch, error));
  EXPECT_EQ(held_.MakeHardLink(source, "h", error), os::Made::Made) << error;
  source.Abandon();
  EXPECT_EQ(IdentityAt(At("h")), source_identity);
  EXPECT_TRUE(held_.MoveNoReplace("h", run_files, "m", error)) << error;
  EXPECT_EQ(IdentityAt(At("run/m")), source_identity);
  EXPECT_TRUE(held_.MoveNoReplace("new MakeFolder", held_, "f", error)) << error;
  EXPECT_EQ(held_.KindOf("f"), os::NoFollowKind::Folder);
}

TEST_F(HeldFolderTest, OpenFolderTellsWhatStandsAndEntersOnlyPlainFolders) {
  ASSERT_TRUE(CreateDirectoryW(Wide(At("Sub")).c_str(), nullptr));
  ASSERT_TRUE(WriteFileBytes(At("file.txt"), "x"));
  const std::string links = LinksFolder();
  struct Row {
    const char* name;
    bool in_links;
    os::ChildKind expected;
  };
  const Row rows[] = {
      {"Sub", false, os::ChildKind::Folder},
      {"sUB", false, os::ChildKind::Folder},  // a case twin reaches the same folder
      {"file.txt", false, os::ChildKind::Other},
      {"nothing", false, os::ChildKind::Missing},
      {"to-outside", true, os::ChildKind::Link},  // Wine shows it as a plain folder
      {"dangling", true, os::ChildKind::Missing},  // and hides this one
  };
  for (const Row& row : rows) {
    if (row.in_links && links.empty()) continue;
    SCOPED_TRACE(row.name);
    os::HeldFolder parent;
    os::ErrorCode error = 0;
    ASSERT_TRUE(parent.Open(row.in_links ? links + "/held" : dir_, error));
    os::HeldFolder child;
    EXPECT_EQ(parent.OpenFolder(row.name, child, error), row.expected) << error;
    EXPECT_EQ(child.IsOpen(), row.expected == os::ChildKind::Folder);
  }
  if (!links.empty()) EXPECT_EQ(NamesIn(links + "/outside"), std::set<std::string>{"keep.txt"});
}

// Beyond MAX_PATH (where Wine tells no final path by the Win32 call) a
// plain folder is still entered and a link still told as one.
TEST_F(HeldFolderTest, DeepFoldersAreEnteredAndDeepLinksTold) {
  constexpr int kDepth = 150;  // "d" each: well beyond MAX_PATH
  os::ErrorCode error = 0;
  {
    os::HeldFolder way;
    ASSERT_TRUE(way.Open(dir_, error));
    for (int depth = 0; depth < kDepth; ++depth) {
      os::HeldFolder child;
      ASSERT_EQ(way.MakeFolder("d", child, error), os::Made::Made) << depth << " " << error;
      way = std::move(child);
    }
  }
  std::vector<os::HeldFolder> chain(1);
  ASSERT_TRUE(chain[0].Open(dir_, error));
  for (int depth = 0; depth < kDepth; ++depth) {
    os::HeldFolder child;
    ASSERT_EQ(chain.back().OpenFolder("d", child, error), os::ChildKind::Folder) << depth << " " << error;
    chain.push_back(std::move(child));
  }
  // A link is made by the folder's path as the system tells it.
  EXPECT_EQ(chain.back().MakeSymlink("link", "../d", os::LinkTo::Folder, error), os::Made::Made) << error;
  // Taken down through the held folders: the tear-down walks paths, which
  // end at MAX_PATH.
  EXPECT_TRUE(chain.back().Remove("link"));
  while (chain.size() > 1) {
    chain.pop_back();
    EXPECT_TRUE(chain.back().Remove("d")) << chain.size();
  }

  const std::string links = LinksFolder();
  if (links.empty()) return;
  os::HeldFolder way;
  ASSERT_TRUE(way.Open(links + "/held", error));
  std::string name = "deep";
  for (int depth = 0; depth <= kDepth; ++depth) {
    os::HeldFolder child;
    ASSERT_EQ(way.OpenFolder(name, child, error), os::ChildKind::Folder) << depth << " " << error;
    way = std::move(child);
    name = "d";
  }
  os::HeldFolder child;
  EXPECT_EQ(way.OpenFolder("to-outside", child, error), os::ChildKind::Link) << error;
  EXPECT_FALSE(child.IsOpen());
}

// A held folder another program moved elsewhere, and replaced by another
// folder, goes on receiving what the run makes in it: the run's entries land
// in what it holds, never in what now stands at the path.
TEST_F(HeldFolderTest, AFolderMovedAwayStillReceivesTheRunsEntries) {
  os::HeldFolder sub;
  os::ErrorCode error = 0;
  ASSERT_EQ(held_.MakeFolder("sub", sub, error), os::Made::Made);
  const os::FileIdentity first = MakeRunFile(sub, "f1.txt", "one");
  ASSERT_TRUE(MoveFileW(Wide(At("sub")).c_str(), Wide(At("moved")).c_str()));
  ASSERT_TRUE(CreateDirectoryW(Wide(At("sub")).c_str(), nullptr));

  MakeRunFile(sub, "f2.txt", "two", 0444);
  os::HeldFolder inner;
  EXPECT_EQ(sub.MakeFolder("inner", inner, error), os::Made::Made);
  MakeRunFile(inner, "f3.txt", "three");
  os::EntryFile source;
  bool mismatch = false;
  ASSERT_TRUE(sub.OpenLinkSource("f1.txt", first, source, mismatch, error)) << error << " " << mismatch;
  // Windows links and renames in the held folder. Wine does both by the
  // file's path, which it can no longer tell there, and refuses them.
  const os::Made linked = sub.MakeHardLink(source, "h1.txt", error);
  EXPECT_NE(linked, os::Made::Taken);
  source.Abandon();
  const bool moved = sub.MoveNoReplace("f1.txt", inner, "f1-moved.txt", error);

  EXPECT_TRUE(NamesIn(At("sub")).empty());
  std::set<std::string> in_moved = {"f2.txt", "inner"}, in_inner = {"f3.txt"};
  if (linked == os::Made::Made) in_moved.insert("h1.txt");
  (moved ? in_inner : in_moved).insert(moved ? "f1-moved.txt" : "f1.txt");
  EXPECT_EQ(NamesIn(At("moved")), in_moved);
  EXPECT_EQ(NamesIn(At("moved/inner")), in_inner);
  EXPECT_EQ(Contents(At("moved/f2.txt")), "two");
  // The read-only mark went through the file's handle, not its old path.
  EXPECT_TRUE(IsReadOnly(At("moved/f2.txt")));
  if (linked == os::Made::Made) EXPECT_EQ(IdentityAt(At("moved/h1.txt")), first);
}

// A hard link is made from the run's own open file: another file put at the
// source's name meanwhile never gets the new name.
TEST_F(HeldFolderTest, AHardLinkIsANameOfTheRunsFileOrNothing) {
  const os::FileIdentity run = MakeRunFile(held_, "t.txt", "run");
  os::EntryFile source;
  bool mismatch = false;
  os::ErrorCode error = 0;
  ASSERT_TRUE(held_.OpenLinkSource("t.txt", run, source, mismatch, error));
  ASSERT_TRUE(MoveFileW(Wide(At("t.txt")).c_str(), Wide(At("t-aside.txt")).c_str()));
  ASSERT_TRUE(WriteFileBytes(At("t.txt"), "theirs"));
  const os::FileIdentity theirs = IdentityAt(At("t.txt"));

  const os::Made made = held_.MakeHardLink(source, "h.txt", error);
  source.Abandon();
  // Windows links the handle's file; Wine links by the source's path, and
  // the name it made for the other file is taken back.
  if (made == os::Made::Made) {
    EXPECT_EQ(IdentityAt(At("h.txt")), run);
    EXPECT_EQ(Contents(At("h.txt")), "run");
  } else {
    EXPECT_EQ(made, os::Made::Failed);
    EXPECT_FALSE(FileExists(At("h.txt")));
  }
  EXPECT_EQ(IdentityAt(At("t.txt")), theirs);
  EXPECT_EQ(Contents(At("t.txt")), "theirs");
  BY_HANDLE_FILE_INFORMATION info{};
  HANDLE h = CreateFileW(Wide(At("t.txt")).c_str(), FILE_READ_ATTRIBUTES, 7, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(GetFileInformationByHandle(h, &info));
  CloseHandle(h);
  EXPECT_EQ(info.nNumberOfLinks, 1u);
}

// The run's own file is opened, and emptied, only while it is the file of
// the identity the run noted; another file at its name stays untouched.
TEST_F(HeldFolderTest, OwnFilesAreOpenedOnlyByTheirIdentity) {
  struct Row {
    const char* label;
    bool replaced;
    bool as_link_source;
  };
  const Row rows[] = {
      {"own file, rewritten", false, false},
      {"another file at its name, rewritten", true, false},
      {"own file, as a link source", false, true},
      {"another file at its name, as a link source", true, true},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string name = "own" + std::to_string(++n) + ".txt";
    const os::FileIdentity run = MakeRunFile(held_, name, "run");
    if (row.replaced) {
      // Made before the run's file goes, so that it cannot get its index.
      ASSERT_TRUE(WriteFileBytes(At(name + ".theirs"), "theirs"));
      ASSERT_TRUE(DeleteFileW(Wide(At(name)).c_str()));
      ASSERT_TRUE(MoveFileW(Wide(At(name + ".theirs")).c_str(), Wide(At(name)).c_str()));
      ASSERT_FALSE(IdentityAt(At(name)) == run);
    }
    os::EntryFile file;
    bool mismatch = false;
    os::ErrorCode error = 0;
    const bool opened = row.as_link_source ? held_.OpenLinkSource(name, run, file, mismatch, error)
                                           : held_.OpenOwnFile(name, run, file, mismatch, error);
    EXPECT_EQ(opened, !row.replaced);
    EXPECT_EQ(mismatch, row.replaced);
    EXPECT_EQ(file.IsOpen(), !row.replaced);
    if (!row.replaced && !row.as_link_source) {
      EXPECT_TRUE(file.Write("new", 3, error));
      os::StoredMeta meta;
      EXPECT_TRUE(file.Finish(-1, meta, error));
    }
    file.Abandon();
    const char* expected = row.replaced ? "theirs" : row.as_link_source ? "run" : "new";
    EXPECT_EQ(Contents(At(name)), expected);
  }
}

// A move never replaces: onto a taken name (a dangling Unix link, which Wine
// hides, included) it fails as taken and changes nothing.
TEST_F(HeldFolderTest, MoveNoReplaceMovesOnlyOntoAFreeName) {
  const std::string links = LinksFolder();
  os::HeldFolder other;
  os::ErrorCode error = 0;
  ASSERT_EQ(held_.MakeFolder("other", other, error), os::Made::Made);
  ASSERT_TRUE(WriteFileBytes(At("a.txt"), "a"));
  ASSERT_TRUE(WriteFileBytes(At("other/taken.txt"), "taken"));

  EXPECT_FALSE(held_.MoveNoReplace("a.txt", other, "taken.txt", error));
  EXPECT_TRUE(os::IsNameTaken(error)) << error;
  EXPECT_EQ(Contents(At("a.txt")), "a");
  EXPECT_EQ(Contents(At("other/taken.txt")), "taken");

  if (!links.empty()) {
    os::HeldFolder with_links;
    ASSERT_TRUE(with_links.Open(links + "/held", error));
    EXPECT_FALSE(held_.MoveNoReplace("a.txt", with_links, "dangling", error));
    EXPECT_TRUE(os::IsNameTaken(error)) << error;
    EXPECT_EQ(Contents(At("a.txt")), "a");
    os::EntryFile probe;
    EXPECT_EQ(with_links.CreateFile("dangling", probe, error), os::Made::Taken);  // the link still stands
  }

  EXPECT_TRUE(held_.MoveNoReplace("a.txt", other, "free.txt", error)) << error;
  EXPECT_FALSE(FileExists(At("a.txt")));
  EXPECT_EQ(Contents(At("other/free.txt")), "a");
  // A read-only file moves and stays read-only.
  MakeRunFile(held_, "read-only.txt", "r", 0444);
  EXPECT_TRUE(held_.MoveNoReplace("read-only.txt", other, "read-only moved.txt", error)) << error;
  EXPECT_FALSE(FileExists(At("read-only.txt")));
  EXPECT_EQ(Contents(At("other/read-only moved.txt")), "r");
  EXPECT_TRUE(IsReadOnly(At("other/read-only moved.txt")));
  EXPECT_TRUE(held_.MoveNoReplace("other", held_, "renamed", error)) << error;
  EXPECT_EQ(NamesIn(At("renamed")), (std::set<std::string>{"free.txt", "read-only moved.txt", "taken.txt"}));

  os::SetFaultPlan("move:1");
  EXPECT_FALSE(held_.MoveNoReplace("renamed", held_, "again", error));
  EXPECT_TRUE(FileExists(At("renamed/free.txt")));
}

// Remove takes away a file (read-only too), a link as itself, or an empty
// folder; never what a link leads to, never a folder with something in it.
TEST_F(HeldFolderTest, RemoveTakesAwayOnlyTheNameItself) {
  MakeRunFile(held_, "plain.txt", "x");
  MakeRunFile(held_, "read-only.txt", "x", 0444);
  ASSERT_TRUE(IsReadOnly(At("read-only.txt")));
  ASSERT_TRUE(CreateDirectoryW(Wide(At("empty")).c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(Wide(At("full")).c_str(), nullptr));
  ASSERT_TRUE(WriteFileBytes(At("full/in.txt"), "in"));
  struct Row {
    const char* name;
    bool gone;
  };
  const Row rows[] = {{"plain.txt", true}, {"read-only.txt", true}, {"empty", true}, {"nothing", true},
                      {"full", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(held_.Remove(row.name), row.gone);
    EXPECT_EQ(held_.KindOf(row.name) == os::NoFollowKind::Missing, row.gone);
  }
  EXPECT_EQ(Contents(At("full/in.txt")), "in");

  os::SetFaultPlan("remove-own:1");
  EXPECT_FALSE(held_.Remove("full/in.txt"));  // never more than one name
  ASSERT_TRUE(WriteFileBytes(At("again.txt"), "x"));
  EXPECT_FALSE(held_.Remove("again.txt"));
  EXPECT_TRUE(FileExists(At("again.txt")));
  os::SetFaultPlan("");

  const std::string links = LinksFolder();
  if (links.empty()) return;
  // Wine shows the Unix link as the folder it leads to, which is not empty:
  // it may stay, but what it leads to stays whole.
  os::HeldFolder with_links;
  os::ErrorCode error = 0;
  ASSERT_TRUE(with_links.Open(links + "/held", error));
  const bool removed = with_links.Remove("remove-me");
  EXPECT_EQ(removed, !fs::exists(fs::symlink_status(fs::path(Wide(links + "/held/remove-me")))));
  EXPECT_EQ(NamesIn(links + "/outside"), std::set<std::string>{"keep.txt"});
  EXPECT_EQ(Contents(links + "/outside/keep.txt"), "kept");
}

// What the journal and the rollback read of the held folders: the stored
// spelling of a name, the stamp an open file keeps, the folder's own times
// and read-only mark, and the mark of the web beside a file.
TEST_F(HeldFolderTest, SpellingStampMetaAndZoneStream) {
  ASSERT_TRUE(WriteFileBytes(At("README.txt"), "r"));
  std::string spelled;
  EXPECT_TRUE(held_.SpellingOf("readme.TXT", spelled));
  EXPECT_EQ(spelled, "README.txt");
  EXPECT_FALSE(held_.SpellingOf("nothing.txt", spelled));

  os::EntryFile file;
  os::ErrorCode error = 0;
  ASSERT_EQ(held_.CreateFile("stamped.txt", file, error), os::Made::Made);
  const std::uint64_t created = 132000000000000000ull, written = 133000000000000000ull;
  FILETIME c{static_cast<DWORD>(created), static_cast<DWORD>(created >> 32)};
  FILETIME w{static_cast<DWORD>(written), static_cast<DWORD>(written >> 32)};
  ASSERT_TRUE(SetFileTime(reinterpret_cast<HANDLE>(file.Handle()), &c, nullptr, &w));
  std::uint64_t got_created = 0, got_written = 0;
  EXPECT_TRUE(os::StampOfHandle(file.Handle(), got_created, got_written));
  EXPECT_EQ(got_written, written);
  // Wine keeps no creation time of its own: it gives the last write's.
  EXPECT_TRUE(got_created == created || got_created == written) << got_created;
  file.Abandon();

  os::StoredMeta meta;
  meta.mode = 0555;
  meta.modified = {true, 1500000000, 0};
  meta.accessed = {true, 1500000000, 0};
  os::HeldFolder sub;
  ASSERT_EQ(held_.MakeFolder("sub", sub, error), os::Made::Made);
  sub.ApplyOwnMeta(meta);
  ASSERT_TRUE(CreateDirectoryW(Wide(At("named")).c_str(), nullptr));
  held_.ApplyMeta("named", meta, os::MetaOf::Folder);
  // (Wine keeps no read-only mark on folders.)
  for (const char* name : {"sub", "named"}) {
    SCOPED_TRACE(name);
    std::error_code ec;
    const auto time = fs::last_write_time(fs::path(Wide(At(name))), ec);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::file_clock::to_sys(time).time_since_epoch());
    EXPECT_EQ(seconds.count(), 1500000000);
  }

  MakeRunFile(held_, "web.txt", "w");
  const HANDLE before = CreateFileW(Wide(At("web.txt")).c_str(), FILE_READ_ATTRIBUTES, 7, nullptr, OPEN_EXISTING, 0,
                                    nullptr);
  FILETIME kept{};
  GetFileTime(before, nullptr, nullptr, &kept);
  CloseHandle(before);
  EXPECT_TRUE(held_.WriteZoneStream("web.txt", "[ZoneTransfer]\r\nZoneId=3\r\n"));
  std::string zone;
  EXPECT_TRUE(os::ReadZoneStream(At("web.txt"), 1024, zone));
  EXPECT_EQ(zone, "[ZoneTransfer]\r\nZoneId=3\r\n");
  const HANDLE after = CreateFileW(Wide(At("web.txt")).c_str(), FILE_READ_ATTRIBUTES, 7, nullptr, OPEN_EXISTING, 0,
                                   nullptr);
  FILETIME now{};
  GetFileTime(after, nullptr, nullptr, &now);
  CloseHandle(after);
  EXPECT_EQ(CompareFileTime(&kept, &now), 0);
}

}  // namespace
