// End-to-end extraction through the built engine: archives made by real tools
// come out byte for byte, and hostile archives (built by
// make_extract_fixtures.py) change nothing outside the destination and leave
// the destination in the stated state.
#include "engine/tests/run_engine.h"
#include "engine/tests/zip_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

fs::path FsPath(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}
std::string Utf8Of(const fs::path& path) {
  std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

std::string FixtureDir() {
  const char* binary = std::getenv("QB_BINARY_DIR");
  return EngineFormOf(std::string(binary ? binary : ".") + "/extract-fixtures");
}
std::string Fixture(const std::string& relative) { return FixtureDir() + "/" + relative; }

// A folder tree as text: relative path -> "D", "F:<bytes>" or "L:<target>".
using Tree = std::map<std::string, std::string>;

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

Tree ReadTree(const std::string& root, bool with_times = false) {
  Tree tree;
  std::error_code ec;
  fs::path base = FsPath(root);
  if (!fs::exists(fs::symlink_status(base, ec))) return tree;
  for (auto it = fs::recursive_directory_iterator(base, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Lexically: a link in the tree names itself, not what it leads to.
    std::string rel = Utf8Of(it->path().lexically_relative(base));
    fs::file_status status = it->symlink_status();
    if (fs::is_symlink(status)) {
      tree[rel] = "L:" + Utf8Of(fs::read_symlink(it->path()));
    } else if (fs::is_directory(status)) {
      tree[rel] = "D";
    } else if (!fs::is_regular_file(status)) {
      tree[rel] = "S";  // a pipe: never opened here
    } else {
      std::string value = "F:" + ReadBytes(it->path());
      if (with_times) {
        value += "@" + std::to_string(fs::last_write_time(it->path()).time_since_epoch().count());
      }
      tree[rel] = value;
    }
  }
  return tree;
}

void MakeTree(const std::string& root, const Tree& tree) {
  fs::create_directories(FsPath(root));
  for (const auto& [rel, value] : tree) {
    fs::path path = FsPath(root + "/" + rel);
    if (value == "D") {
      fs::create_directories(path);
    } else if (value.rfind("L:", 0) == 0) {
      fs::create_directories(path.parent_path());
      fs::create_symlink(FsPath(value.substr(2)), path);
    } else {
      fs::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << value.substr(2);
    }
  }
}

// The paths on which two trees differ, for failure messages (contents can
// be large and binary).
std::string Differences(const Tree& got, const Tree& want) {
  std::string text;
  for (const auto& [rel, value] : got) {
    auto it = want.find(rel);
    if (it == want.end()) text += "  unexpected: " + rel + "\n";
    else if (it->second != value) text += "  differs: " + rel + "\n";
  }
  for (const auto& [rel, value] : want) {
    if (!got.count(rel)) text += "  missing: " + rel + "\n";
  }
  return text;
}

std::string Show(const Tree& tree) {
  std::string text;
  for (const auto& [rel, value] : tree) {
    text += "  " + rel + " = " + (value.size() > 40 ? value.substr(0, 40) + "..." : value) + "\n";
  }
  return text.empty() ? "  (empty)\n" : text;
}

// A scratch root holding the destination and, around it, a sentinel tree
// that must look exactly the same after every run.
struct Stage {
  std::string root;
  std::string dest;
  Tree sentinel_before;

  explicit Stage(const std::string& label) {
    root = EngineFormOf(MakeScratchFolder(label));
    dest = root + "/dest";
    MakeTree(root, {{"escape.txt", "F:sentinel"},
                    {"outside", "D"},
                    {"outside/keep.txt", "F:keep"},
                    {"dest-sibling", "D"},
                    {"dest-sibling/x.txt", "F:sibling"}});
    sentinel_before = ReadTree(root, true);
  }
  ~Stage() { RemoveTree(root); }

  Tree Outside() const {
    Tree tree = ReadTree(root, true);
    for (auto it = tree.begin(); it != tree.end();) {
      it = it->first == "dest" || it->first.rfind("dest/", 0) == 0 ? tree.erase(it) : std::next(it);
    }
    return tree;
  }
  Tree SentinelOnly() const {
    Tree tree = sentinel_before;
    for (auto it = tree.begin(); it != tree.end();) {
      it = it->first == "dest" || it->first.rfind("dest/", 0) == 0 ? tree.erase(it) : std::next(it);
    }
    return tree;
  }
};

bool LastLineIs(const ArcRun& run, const std::string& prefix) {
  std::vector<std::string> lines = run.OutLines();
  return !lines.empty() && lines.back().rfind(prefix, 0) == 0;
}

// --- Archives made by real tools -------------------------------------------

TEST(ExtractRealArchives, EveryToolsArchiveComesOutAsItWentIn) {
  const Tree source = ReadTree(Fixture("real/src"));
  ASSERT_GT(source.size(), 5u) << "fixtures missing in " << FixtureDir();
  for (const char* archive : {"tree.zip", "tree.7z", "tree.tar.gz", "tree.tar", "tree.cpio", "tree.tar.zst"}) {
    SCOPED_TRACE(archive);
    Stage stage("extract-real");
    ArcRun run = RunArc({"extract", "--in", Fixture(std::string("real/") + archive), "--dest", stage.dest});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(LastLineIs(run, "{\"op\":\"done\",\"ok\":true}")) << run.out;
    std::vector<std::string> lines = run.OutLines();
    ASSERT_FALSE(lines.empty());
    // The run's journal is announced before anything else.
    EXPECT_EQ(lines[0].rfind("{\"op\":\"info\",\"msg\":\"extract journal=.qb-undo-", 0), 0u) << lines[0];
    for (std::size_t k = 1; k + 1 < lines.size(); ++k) {
      EXPECT_EQ(lines[k].rfind("{\"op\":\"progress\",\"phase\":\"extract\",\"i\":", 0), 0u) << lines[k];
    }
    Tree got = ReadTree(stage.dest);
    EXPECT_TRUE(got == source) << Differences(got, source);
    // Times stored by the tool are given back.
    std::error_code ec;
    auto stored = fs::last_write_time(FsPath(Fixture("real/src/sub/deep/c.txt")), ec);
    auto written = fs::last_write_time(FsPath(stage.dest + "/sub/deep/c.txt"), ec);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(stored - written).count(), 0);
    EXPECT_EQ(stage.Outside(), stage.SentinelOnly());
  }
}

TEST(ExtractRealArchives, SingleCompressedFileIsNamedAfterTheArchive) {
  Stage stage("extract-gz");
  ArcRun run = RunArc({"extract", "--in", Fixture("real/note.txt.gz"), "--dest", stage.dest});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(ReadTree(stage.dest), (Tree{{"note.txt", "F:a single compressed file\n"}}));
}

TEST(ExtractRealArchives, SecondRunBesideTheFirstGetsNumberedNamesAndMergesFolders) {
  Stage stage("extract-twice");
  for (int pass = 0; pass < 2; ++pass) {
    ArcRun run = RunArc({"extract", "--in", Fixture("real/tree.tar"), "--dest", stage.dest});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  }
  Tree tree = ReadTree(stage.dest);
  EXPECT_EQ(tree["a.txt"], "F:alpha\n");
  EXPECT_EQ(tree["a (2).txt"], "F:alpha\n");
  EXPECT_EQ(tree["sub/deep/c (2).txt"].substr(0, 8), "F:gamma\n");
  EXPECT_EQ(tree.count("sub (2)"), 0u);
  EXPECT_EQ(tree["emptydir"], "D");
  EXPECT_EQ(tree.count("emptydir (2)"), 0u);
}

TEST(ExtractRealArchives, EncryptedZipNeedsItsPasswordAndLeavesNothingWithoutIt) {
  Stage stage("extract-locked");
  MakeTree(stage.dest, {{"mine.txt", "F:mine"}});
  ArcRun run = RunArc({"extract", "--in", Fixture("real/locked.zip"), "--dest", stage.dest});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(LastLineIs(run, "{\"op\":\"error\",\"msg\":\"")) << run.out;
  EXPECT_EQ(ReadTree(stage.dest), (Tree{{"mine.txt", "F:mine"}}));

  run = RunArc({"extract", "--in", Fixture("real/locked.zip"), "--dest", stage.dest, "--password", "secret"});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(ReadTree(stage.dest)["a.txt"], "F:alpha\n");
}

// --- Hostile archives -------------------------------------------------------

struct HostileRow {
  const char* label;
  const char* fixture;  // under hostile/
  std::vector<std::string> options;
  Tree before;  // the destination before the run
  int exit_code;
  Tree after;          // the destination afterwards
  Tree after_windows;  // where the Windows build writes other names; empty: as `after`
  bool native_only = false;
};

const Tree kDocsFile = {{"docs", "F:mine"}};

const std::vector<HostileRow>& HostileRows() {
  static const std::vector<HostileRow> rows = {
      {"dotdot", "dotdot.tar", {}, {}, 1, {}, {}},
      {"dotdot under overwrite", "dotdot.tar", {"--overwrite"}, {}, 1, {}, {}},
      {"dotdot deep", "dotdot-deep.tar", {}, {}, 1, {}, {}},
      {"backslash dotdot", "backslash.zip", {}, {}, 1, {}, {}},
      {"absolute path", "absolute.tar", {}, {}, 0, {{"abs", "D"}, {"abs/x.txt", "F:abs"}}, {}},
      {"drive path", "drive.zip", {}, {}, 0, {{"C:", "D"}, {"C:/drive", "D"}, {"C:/drive/x.txt", "F:drive"}},
       {{"C_", "D"}, {"C_/drive", "D"}, {"C_/drive/x.txt", "F:drive"}}},
      {"colon and question mark", "colon.tar", {}, {}, 0, {{"a:b.txt", "F:colon"}, {"q?.txt", "F:question"}},
       {{"a_b.txt", "F:colon"}, {"q_.txt", "F:question"}}},
      {"device names", "device.tar", {}, {}, 0,
       {{"aux.c", "F:aux"}, {"con", "F:con"}, {"nul.txt", "F:nul"}, {"trail.", "F:dot"}, {"CONIN$", "F:conin"},
        {"conout$.txt", "F:conout"}, {"COM\xC2\xB9", "F:com1"}, {"LPT\xC2\xB2.txt", "F:lpt2"}},
       {{"aux_.c", "F:aux"}, {"con_", "F:con"}, {"nul_.txt", "F:nul"}, {"trail_", "F:dot"}, {"CONIN$_", "F:conin"},
        {"conout$_.txt", "F:conout"}, {"COM\xC2\xB9_", "F:com1"}, {"LPT\xC2\xB2_.txt", "F:lpt2"}}},
      {"symlink then a file through it", "symlink-through.tar", {}, {}, 1, {}, {}, true},
      {"absolute symlink then a file through it", "symlink-abs-through.tar", {}, {}, 1, {}, {}, true},
      {"hard link outside the archive", "hardlink-outside.tar", {}, {}, 1, {}, {}},
      {"hard link climbing out", "hardlink-climb.tar", {}, {}, 1, {}, {}},
      {"hard link to a later entry", "hardlink-later.tar", {}, {}, 1, {}, {}},
      {"hard link to an earlier entry written under a free name", "hardlink-earlier.tar", {},
       {{"x.txt", "F:user-x"}}, 0,
       {{"x.txt", "F:user-x"}, {"x (2).txt", "F:archive-x"}, {"y", "F:archive-x"}}, {}},
      {"folder entry over an existing file", "folder-over-file.tar", {}, kDocsFile, 1, kDocsFile, {}},
      {"folder entry over an existing file, overwrite", "folder-over-file.tar", {"--overwrite"}, kDocsFile, 1,
       kDocsFile, {}},
      {"parent folder over an existing file", "parent-over-file.tar", {}, kDocsFile, 1, kDocsFile, {}},
      {"parent folder over an existing file, overwrite", "parent-over-file.tar", {"--overwrite"}, kDocsFile, 1,
       kDocsFile, {}},
      {"file entry over an existing folder", "file-over-folder.tar", {}, {{"thing", "D"}, {"thing/in", "F:in"}},
       0, {{"thing", "D"}, {"thing/in", "F:in"}, {"thing (2)", "F:archive-thing"}}, {}},
      {"file entry over an existing folder, overwrite", "file-over-folder.tar", {"--overwrite"},
       {{"thing", "D"}, {"thing/in", "F:in"}}, 0,
       {{"thing", "D"}, {"thing/in", "F:in"}, {"thing (2)", "F:archive-thing"}}, {}},
      {"duplicate names", "duplicates.tar", {}, {}, 0, {{"d.txt", "F:one"}, {"d (2).txt", "F:two"}}, {}},
      {"duplicate names, overwrite", "duplicates.tar", {"--overwrite"}, {}, 0, {{"d.txt", "F:two"}}, {}},
      {"a later copy of a hard link's target, overwrite", "hardlink-update.tar", {"--overwrite"}, {}, 0,
       {{"x.txt", "F:v2"}, {"y.txt", "F:v1"}}, {}},
      {"duplicate names over a user file, overwrite, then a failure", "duplicates-then-bad.tar", {"--overwrite"},
       {{"d.txt", "F:user"}}, 1, {{"d.txt", "F:user"}}, {}},
      {"overwrite then a failure puts the old file back", "overwrite-then-bad.tar", {"--overwrite"},
       {{"a.txt", "F:old"}}, 1, {{"a.txt", "F:old"}}, {}},
      {"overwrite keeps no backup", "overwrite-then-bad.tar", {"--overwrite", "--only", "a.txt"},
       {{"a.txt", "F:old"}}, 0, {{"a.txt", "F:new"}}, {}},
      {"strip root", "strip.tar", {"--strip-root", "top"}, {}, 0,
       {{"x", "D"}, {"x/y.txt", "F:y"}, {"other.txt", "F:other"}}, {}},
      {"strip root that is a path", "strip.tar", {"--strip-root", "top/x"}, {}, 1, {}, {}},
      {"strip root with a colon", "strip.tar", {"--strip-root", "c:top"}, {}, 1, {}, {}},
      {"only one file", "strip.tar", {"--only", "other.txt"}, {}, 0, {{"other.txt", "F:other"}}, {}},
      {"only a folder takes the folder alone", "strip.tar", {"--only", "top/"}, {}, 0, {{"top", "D"}}, {}},
      {"only a name not in the archive", "strip.tar", {"--only", "top/x/y"}, {}, 1, {}, {}},
      {"dot entries name the destination itself", "dots.tar", {}, {}, 0, {{"f.txt", "F:f"}}, {}},
      // Nothing the archive holds is left out while the run reports success.
      {"an entry without a name", "nameless.tar", {}, {}, 1, {}, {}},
      {"a file entry that names the destination", "dot-file.tar", {}, {}, 1, {}, {}},
      // A dangling link is a taken name like any other: the entry goes beside it.
      {"dangling link where a file goes", "link-target.tar", {}, {{"lnk", "L:nowhere"}}, 0,
       {{"lnk", "L:nowhere"}, {"lnk (2)", "F:archive"}}, {}, true},
      {"dangling link where a file goes, overwrite", "link-target.tar", {"--overwrite"}, {{"lnk", "L:nowhere"}},
       0, {{"lnk", "F:archive"}}, {}, true},
      {"read-only folder of the archive, then a failure", "readonly-then-bad.tar", {}, {}, 1, {}, {}},
  };
  return rows;
}

TEST(ExtractHostileArchives, EachRowLeavesTheStatedTreeAndNothingOutsideChanges) {
  for (const HostileRow& row : HostileRows()) {
    if (row.native_only && kWindows) continue;
    SCOPED_TRACE(row.label);
    // A missing fixture would pass every row that expects a refusal.
    ASSERT_TRUE(fs::exists(FsPath(Fixture(std::string("hostile/") + row.fixture)))) << FixtureDir();
    Stage stage("extract-hostile");
    MakeTree(stage.dest, row.before);
    std::vector<std::string> args = {"extract", "--in", Fixture(std::string("hostile/") + row.fixture), "--dest",
                                     stage.dest};
    args.insert(args.end(), row.options.begin(), row.options.end());
    ArcRun run = RunArc(args);
    EXPECT_EQ(run.exitCode, row.exit_code) << run.out << run.err;
    EXPECT_TRUE(LastLineIs(run, row.exit_code == 0 ? "{\"op\":\"done\"" : "{\"op\":\"error\"")) << run.out;
    const Tree& expected = kWindows && !row.after_windows.empty() ? row.after_windows : row.after;
    Tree after = ReadTree(stage.dest);
    EXPECT_EQ(after, expected) << "destination afterwards:\n" << Show(after) << run.out;
    EXPECT_EQ(stage.Outside(), stage.SentinelOnly()) << "outside:\n" << Show(stage.Outside());
  }
  EXPECT_FALSE(fs::exists(FsPath(EngineFormOf("/tmp/qb-extract-escape-probe.txt"))));
}

// --- Names taken while the run writes ---------------------------------------

// The run is held by the fault plan just before its n-th create, once it has
// judged the name free (or moved the old file aside); meanwhile another
// program puts something at that name. What stands there is never written
// into, replaced or taken back as the run's own.
struct HeldRow {
  const char* label;
  const char* fixture;  // under hostile/
  std::vector<std::string> options;
  Tree before;
  int create;           // the run waits before its create of this number...
  const char* signal;   // ...which follows this name's appearing (a folder the run makes on the way)
  bool signal_is_gone;  // or its going (the old file moved aside)
  Tree placed;          // what the other program puts there meanwhile
  int exit_code;
  Tree after;
  bool native_only = false;
  // Done by the other program before it puts `placed`: names in the
  // destination moved to names beside it (a folder moved away), then names
  // removed (a file replaced by another of the same name).
  std::vector<std::pair<std::string, std::string>> moved = {};
  std::vector<std::string> removed = {};
  Tree outside_added = {};  // what then lies beside the destination, besides the sentinels
};

const std::vector<HeldRow>& HeldRows() {
  static const Tree user_c = {{"sub/c.txt", "F:USER FILE"}};
  static const std::vector<std::string> overwrite = {"--overwrite"};
  static const std::vector<HeldRow> rows = {
      {"a file appears where a file goes", "held.tar", {}, {}, 3, "sub", false, user_c, 0,
       {{"a.txt", "F:a"}, {"sub", "D"}, {"sub/c.txt", "F:USER FILE"}, {"sub/c (2).txt", "F:archive c"}}},
      {"a file appears where a file goes, overwrite", "held.tar", overwrite, {}, 3, "sub", false, user_c, 0,
       {{"a.txt", "F:a"}, {"sub", "D"}, {"sub/c.txt", "F:USER FILE"}, {"sub/c (2).txt", "F:archive c"}}},
      {"a file appears after the old one was moved aside, overwrite", "three.tar", overwrite,
       {{"c.txt", "F:old"}}, 3, "c.txt", true, {{"c.txt", "F:USER FILE"}}, 0,
       {{"a.txt", "F:a"}, {"b.txt", "F:b"}, {"c.txt", "F:USER FILE"}, {"c (2).txt", "F:archive c"}}},
      {"a file appears, then a failure takes back only the run's files", "held-then-bad.tar", {}, {}, 3, "sub",
       false, user_c, 1, {{"sub", "D"}, {"sub/c.txt", "F:USER FILE"}}},
      {"a folder appears where a folder goes", "held-folder.tar", {}, {}, 2, "sub", false, {{"sub/d", "D"}}, 0,
       {{"sub", "D"}, {"sub/d", "D"}, {"sub/d/x.txt", "F:x"}}},
      {"a folder appears, then a failure leaves it", "held-folder-then-bad.tar", {}, {}, 2, "sub", false,
       {{"sub/d", "D"}}, 1, {{"sub", "D"}, {"sub/d", "D"}}},
      {"a file appears where a hard link goes", "held-hardlink.tar", {}, {}, 3, "sub", false,
       {{"sub/h", "F:USER FILE"}}, 0, {{"a.txt", "F:a"}, {"sub", "D"}, {"sub/h", "F:USER FILE"}, {"sub/h (2)", "F:a"}}},
      {"a file appears where a symbolic link goes", "held-symlink.tar", {}, {}, 2, "sub", false,
       {{"sub/l", "F:USER FILE"}}, 0, {{"sub", "D"}, {"sub/l", "F:USER FILE"}, {"sub/l (2)", "L:x"}}, true},
      // A dangling link is a taken name like any other.
      {"a dangling link appears where a file goes", "held.tar", {}, {}, 3, "sub", false, {{"sub/c.txt", "L:nowhere"}},
       0, {{"a.txt", "F:a"}, {"sub", "D"}, {"sub/c.txt", "L:nowhere"}, {"sub/c (2).txt", "F:archive c"}}, true},
      {"a dangling link appears where a file goes, overwrite", "held.tar", overwrite, {}, 3, "sub", false,
       {{"sub/c.txt", "L:nowhere"}}, 0,
       {{"a.txt", "F:a"}, {"sub", "D"}, {"sub/c.txt", "L:nowhere"}, {"sub/c (2).txt", "F:archive c"}}, true},
      // The folder the run writes in is moved away and a link to a folder
      // outside put in its place: the later entries go on into the held
      // folder, wherever it now is, and nothing reaches the outside folder.
      {"a folder of the way is swapped for a link, tar", "swap.tar", {}, {}, 3, "sub/f1.txt", false,
       {{"sub", "L:../outside"}}, 0, {{"sub", "L:../outside"}}, true, {{"sub", "moved"}}, {},
       {{"moved", "D"}, {"moved/f1.txt", "F:f1"}, {"moved/f2.txt", "F:f2"}, {"moved/f3.txt", "F:f3"},
        {"moved/f4.txt", "F:f4"}}},
      {"a folder of the way is swapped for a link, zip", "swap.zip", {}, {}, 3, "sub/f1.txt", false,
       {{"sub", "L:../outside"}}, 0, {{"sub", "L:../outside"}}, true, {{"sub", "moved"}}, {},
       {{"moved", "D"}, {"moved/f1.txt", "F:f1"}, {"moved/f2.txt", "F:f2"}, {"moved/f3.txt", "F:f3"},
        {"moved/f4.txt", "F:f4"}}},
      {"a folder of the way is swapped for a link and met again", "swap-again.tar", {}, {}, 3, "sub/f1.txt", false,
       {{"sub", "L:../outside"}}, 1, {{"sub", "L:../outside"}}, true, {{"sub", "moved"}}, {},
       {{"moved", "D"}, {"moved/f1.txt", "F:f1"}}},
      // A hard link's target replaced by another file, or by a link to a
      // file outside: no link is made to it, the run ends and is taken back.
      // (Held before the target is opened for the link: Wine takes a name
      // deleted while another program holds the file as pending, and then
      // removes whatever stands at that name when the file is closed.)
      {"a hard link's target is replaced by another file", "held-hardlink.tar", {}, {}, 2, "a.txt", false,
       {{"a.txt", "F:USER FILE"}}, 1, {{"a.txt", "F:USER FILE"}}, false, {}, {"a.txt"}},
      {"a hard link's target is replaced by a link outside", "held-hardlink.tar", {}, {}, 3, "sub", false,
       {{"a.txt", "L:../outside/keep.txt"}}, 1, {{"a.txt", "L:../outside/keep.txt"}}, true, {}, {"a.txt"}},
  };
  return rows;
}

TEST(ExtractHeldRuns, WhatAppearsAtANameMeanwhileStaysTheUsers) {
  for (const HeldRow& row : HeldRows()) {
    if (row.native_only && kWindows) continue;
    SCOPED_TRACE(row.label);
    const std::string archive = Fixture(std::string("hostile/") + row.fixture);
    ASSERT_TRUE(fs::exists(FsPath(archive))) << FixtureDir();
    Stage stage("extract-held");
    MakeTree(stage.dest, row.before);
    const std::string go = stage.root + "/go";
    ArcRunOptions options;
    options.env = {{"QB_ARC_TEST_FAIL", "create:" + std::to_string(row.create) + ":hold=" + go}};
    options.onStarted = [&](long) {
      // Changed only once the run stands still at its hold: before that it
      // may still hold a file it made, and under Wine a name deleted while
      // it does is taken away again, with whatever stands there by then,
      // when the run lets go of that file.
      for (int tries = 0; tries < 2000 && !fs::exists(FsPath(go + ".held")); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const fs::path signal = FsPath(stage.dest + "/" + row.signal);
      for (int tries = 0; tries < 2000; ++tries) {
        std::error_code ec;
        if (fs::exists(fs::symlink_status(signal, ec)) != row.signal_is_gone) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      for (const auto& [from, to] : row.moved) fs::rename(FsPath(stage.dest + "/" + from), FsPath(stage.root + "/" + to));
      for (const std::string& name : row.removed) fs::remove(FsPath(stage.dest + "/" + name));
      MakeTree(stage.dest, row.placed);
#ifndef _WIN32
      for (const auto& [rel, value] : row.placed)
        if (value == "D") chmod((stage.dest + "/" + rel).c_str(), 0751);
#endif
      WriteFileBytes(go, "");
    };
    std::vector<std::string> args = {"extract", "--in", archive, "--dest", stage.dest};
    args.insert(args.end(), row.options.begin(), row.options.end());
    ArcRun run = RunArc(args, options);
    EXPECT_EQ(run.exitCode, row.exit_code) << run.out << run.err;
    EXPECT_TRUE(LastLineIs(run, row.exit_code == 0 ? "{\"op\":\"done\"" : "{\"op\":\"error\"")) << run.out;
    Tree after = ReadTree(stage.dest);
    EXPECT_EQ(after, row.after) << "destination afterwards:\n" << Show(after) << Differences(after, row.after);
#ifndef _WIN32
    // A folder that appeared is the user's: it keeps its own permissions.
    for (const auto& [rel, value] : row.placed) {
      struct stat st {};
      if (value == "D" && stat((stage.dest + "/" + rel).c_str(), &st) == 0) {
        EXPECT_EQ(st.st_mode & 07777, 0751u) << rel;
      }
    }
#endif
    Tree outside = stage.Outside();
    outside.erase("go");
    outside.erase("go.held");
    for (auto& [rel, value] : outside) {
      if (row.outside_added.count(rel) && value.rfind("F:", 0) == 0) value.erase(value.rfind('@'));
    }
    Tree expected_outside = stage.SentinelOnly();
    expected_outside.insert(row.outside_added.begin(), row.outside_added.end());
    EXPECT_EQ(outside, expected_outside) << Differences(outside, expected_outside);
  }
}

TEST(ExtractHostileArchives, FolderOverFileNamesTheFileAndKeepsIt) {
  Stage stage("extract-folder-file");
  MakeTree(stage.dest, kDocsFile);
  ArcRunOptions korean;
  korean.env = {{"QB_LANG", "ko"}};
  ArcRun run = RunArc({"extract", "--in", Fixture("hostile/folder-over-file.tar"), "--dest", stage.dest}, korean);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.out.find("폴더를 만들 자리에 같은 이름의 파일이 있습니다"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("docs"), std::string::npos) << run.out;
}

TEST(ExtractHostileArchives, DestinationThatIsAFileIsRefusedAndKept) {
  Stage stage("extract-dest-file");
  MakeTree(stage.root, {{"dest", "F:not a folder"}});
  ArcRun run = RunArc({"extract", "--in", Fixture("hostile/strip.tar"), "--dest", stage.dest + "/inner"});
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_EQ(ReadBytes(FsPath(stage.dest)), "not a folder");
}

TEST(ExtractHostileArchives, FailedRunRemovesTheFoldersItMadeForTheDestination) {
  // Given whole, and relative to the engine's working folder.
  for (const bool relative : {false, true}) {
    SCOPED_TRACE(relative ? "relative" : "whole");
    Stage stage("extract-new-dest");
    ArcRunOptions options;
    if (relative) options.workDir = stage.root;
    const std::string dest = relative ? std::string("dest/new/deeper") : stage.dest + "/new/deeper";
    ArcRun run = RunArc({"extract", "--in", Fixture("hostile/overwrite-then-bad.tar"), "--dest", dest}, options);
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_FALSE(fs::exists(FsPath(stage.dest)));
    EXPECT_EQ(stage.Outside(), stage.SentinelOnly());
  }
}

// --- Twins: names that differ in the archive and meet on disk ---------------

// Archives made by zip, bsdtar and GNU tar (make_extract_fixtures.py) whose
// names are all distinct natively. In the Windows build, under Wine as on
// Windows, Readme.txt and README.TXT are one file, "notes.txt." and
// "memo " become notes.txt_ and memo_ (which the archive also holds), and
// Docs and DOCS are one folder. --overwrite replaces only what was there
// before the run: a twin gets a free name as without --overwrite, and only
// a later copy under the very same name replaces the earlier one.
struct TwinRow {
  const char* label;
  const char* archive;  // under twins/
  std::vector<std::string> options;
  Tree before;
  Tree after;
  Tree after_windows;  // empty: as `after`
};

const Tree kTwinsNative = {
    {"Readme.txt", "F:mixed case\n"},     {"README.TXT", "F:upper case\n"},    {"notes.txt", "F:plain notes\n"},
    {"notes.txt.", "F:trailing dot\n"},   {"notes.txt_", "F:underscore\n"},    {"memo ", "F:trailing space\n"},
    {"memo_", "F:memo underscore\n"},     {"Docs", "D"},                       {"Docs/a.txt", "F:folder Docs\n"},
    {"DOCS", "D"},                        {"DOCS/a.txt", "F:folder DOCS\n"},   {"link", "F:upper case\n"}};
const Tree kTwinsWindows = {
    {"Readme.txt", "F:mixed case\n"},       {"README (2).TXT", "F:upper case\n"},
    {"notes.txt", "F:plain notes\n"},       {"notes.txt_", "F:trailing dot\n"},
    {"notes (2).txt_", "F:underscore\n"},   {"memo_", "F:trailing space\n"},
    {"memo_ (2)", "F:memo underscore\n"},   {"Docs", "D"},
    {"Docs/a.txt", "F:folder Docs\n"},      {"Docs/a (2).txt", "F:folder DOCS\n"},
    {"link", "F:upper case\n"}};

std::vector<TwinRow> TwinRows() {
  const std::vector<std::string> overwrite = {"--overwrite"};
  const std::vector<std::string> strip = {"--strip-root", "top"};
  const std::vector<std::string> strip_overwrite = {"--strip-root", "top", "--overwrite"};
  const Tree user_readme = {{"readme.txt", "F:user readme\n"}};
  Tree native_with_user = kTwinsNative;
  native_with_user["readme.txt"] = "F:user readme\n";
  return {
      {"zip", "twins.zip", {}, {}, kTwinsNative, kTwinsWindows},
      {"zip, overwrite", "twins.zip", overwrite, {}, kTwinsNative, kTwinsWindows},
      {"tar", "twins.tar", {}, {}, kTwinsNative, kTwinsWindows},
      {"tar, overwrite", "twins.tar", overwrite, {}, kTwinsNative, kTwinsWindows},
      // The user's readme.txt is what was there: on Windows the first twin
      // replaces it, as asked, and the second is kept beside it.
      {"zip, overwrite, over a user's file", "twins.zip", overwrite, user_readme, native_with_user, kTwinsWindows},
      {"appended tar", "appended.tar", {}, {},
       {{"same.txt", "F:first\n"}, {"same (2).txt", "F:second\n"}, {"Same.txt", "F:mixed same\n"}},
       {{"same.txt", "F:first\n"}, {"Same (2).txt", "F:mixed same\n"}, {"same (3).txt", "F:second\n"}}},
      {"appended tar, overwrite: the later same.txt wins", "appended.tar", overwrite, {},
       {{"same.txt", "F:second\n"}, {"Same.txt", "F:mixed same\n"}},
       {{"same.txt", "F:second\n"}, {"Same (2).txt", "F:mixed same\n"}}},
      {"stripped root", "strip-twins.tar", strip, {}, {{"a.txt", "F:inside top\n"}, {"a (2).txt", "F:beside top\n"}},
       {}},
      {"stripped root, overwrite", "strip-twins.tar", strip_overwrite, {},
       {{"a.txt", "F:inside top\n"}, {"a (2).txt", "F:beside top\n"}}, {}},
      {"stripped root, overwrite, over a user's file", "strip-twins.tar", strip_overwrite,
       {{"a.txt", "F:user a\n"}}, {{"a.txt", "F:inside top\n"}, {"a (2).txt", "F:beside top\n"}}, {}},
  };
}

TEST(ExtractTwins, OverwriteReplacesOnlyWhatWasThereBeforeTheRun) {
  for (const TwinRow& row : TwinRows()) {
    SCOPED_TRACE(row.label);
    const std::string archive = Fixture(std::string("twins/") + row.archive);
    ASSERT_TRUE(fs::exists(FsPath(archive))) << FixtureDir();
    Stage stage("extract-twins");
    MakeTree(stage.dest, row.before);
    std::vector<std::string> args = {"extract", "--in", archive, "--dest", stage.dest};
    args.insert(args.end(), row.options.begin(), row.options.end());
    ArcRun run = RunArc(args);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(LastLineIs(run, "{\"op\":\"done\",\"ok\":true}")) << run.out;
    const Tree& expected = kWindows && !row.after_windows.empty() ? row.after_windows : row.after;
    Tree after = ReadTree(stage.dest);
    EXPECT_EQ(after, expected) << "destination afterwards:\n" << Show(after) << Differences(after, expected);
    EXPECT_EQ(stage.Outside(), stage.SentinelOnly());
  }
}

#ifdef _WIN32
// The system's short name for a file (LONG~LMQ.TXT under Wine, NAME~1.TXT on
// Windows) leads to that file: an entry of that name does not replace the
// file an earlier entry of the run wrote, with --overwrite or without, and
// gets a free name of its own.
TEST(ExtractTwins, AShortNameOfAFileTheRunWroteIsThatFile) {
  Stage stage("extract-short-name");
  // The short name this volume gives the long name in an empty folder, as
  // the destination is.
  MakeTree(stage.root + "/probe", {{"LongFileName.txt", "F:probe"}});
  std::wstring shortened(1024, L'\0');
  const DWORD got = GetShortPathNameW(FsPath(stage.root + "/probe/LongFileName.txt").c_str(), shortened.data(),
                                      static_cast<DWORD>(shortened.size()));
  ASSERT_GT(got, 0u);
  shortened.resize(got);
  const std::string short_name = Utf8Of(fs::path(shortened).filename());
  fs::remove_all(FsPath(stage.root + "/probe"));
  if (short_name.find('~') == std::string::npos) GTEST_SKIP() << "this volume makes no short names";
  const std::size_t dot = short_name.rfind('.');
  const std::string beside = short_name.substr(0, dot) + " (2)" + short_name.substr(dot);

  const std::string archive = stage.root + "/short.zip";
  ASSERT_TRUE(WriteFileBytes(archive, zipfixture::Build({{"LongFileName.txt", "long entry"}, {short_name, "short entry"}})));
  for (bool overwrite : {true, false}) {
    SCOPED_TRACE(overwrite ? "overwrite" : "no overwrite");
    fs::remove_all(FsPath(stage.dest));
    std::vector<std::string> args = {"extract", "--in", archive, "--dest", stage.dest};
    if (overwrite) args.push_back("--overwrite");
    ArcRun run = RunArc(args);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const Tree expected = {{"LongFileName.txt", "F:long entry"}, {beside, "F:short entry"}};
    Tree after = ReadTree(stage.dest);
    EXPECT_EQ(after, expected) << "destination afterwards:\n" << Show(after) << Differences(after, expected);
  }
}
#endif

// Run by ctest on a drive of its own (QB_OWN_DRIVE, "V:") whose root is an
// empty folder: the root of a drive takes entries in folders like any
// destination, in its plain and its long form.
TEST(ExtractDriveRoot, EntriesInFoldersAreMadeAtTheRootOfADrive) {
  const char* drive = std::getenv("QB_OWN_DRIVE");
  if (drive == nullptr || *drive == '\0') GTEST_SKIP() << "needs a drive of its own";
  const std::string root = std::string(drive) + "\\";
  const std::string archive = root + "nested.zip";
  ASSERT_TRUE(WriteFileBytes(
      archive, zipfixture::Build({{"s/a.txt", "nested"}, {"flat.txt", "flat"}, {"s/t/b.txt", "deeper"}})));
  for (const std::string& dest : {root, "\\\\?\\" + root}) {
    SCOPED_TRACE(dest);
    ArcRun run = RunArc({"extract", "--in", archive, "--dest", dest});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const Tree expected = {{"flat.txt", "F:flat"}, {"s", "D"}, {"s/a.txt", "F:nested"}, {"s/t", "D"},
                           {"s/t/b.txt", "F:deeper"}};
    Tree after = ReadTree(root);
    after.erase("nested.zip");
    EXPECT_EQ(after, expected) << Show(after) << run.out;
    fs::remove_all(FsPath(root + "s"));
    fs::remove(FsPath(root + "flat.txt"));
  }
}

#ifndef _WIN32
TEST(ExtractHostileArchives, ExistingFolderKeepsItsPermissionsAndTime) {
  Stage stage("extract-keep-folder");
  MakeTree(stage.dest, {{"keep", "D"}});
  std::string keep = stage.dest + "/keep";
  ASSERT_EQ(chmod(keep.c_str(), 0751), 0);
  struct stat before {};
  ASSERT_EQ(stat(keep.c_str(), &before), 0);
  ArcRun run = RunArc({"extract", "--in", Fixture("hostile/existing-folder.tar"), "--dest", stage.dest});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  struct stat after {};
  ASSERT_EQ(stat(keep.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0751u);
  // Writing new.txt into the folder moves its time on (the clock may pass a
  // second boundary meanwhile); what must not happen is the archive's time
  // (1000) being stamped on the user's folder.
  EXPECT_NE(after.st_mtime, 1000);
  EXPECT_GE(after.st_mtime, before.st_mtime);
  EXPECT_EQ(ReadTree(stage.dest), (Tree{{"keep", "D"}, {"keep/new.txt", "F:n"}}));
}

TEST(ExtractHostileArchives, DestinationReachedThroughALinkIsWrittenNormally) {
  Stage stage("extract-dest-link");
  MakeTree(stage.root, {{"real", "D"}, {"via", "L:real"}});
  ArcRun run = RunArc({"extract", "--in", Fixture("hostile/strip.tar"), "--dest", stage.root + "/via/inner"});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(ReadTree(stage.root + "/real"),
            (Tree{{"inner", "D"}, {"inner/top", "D"}, {"inner/top/x", "D"}, {"inner/top/x/y.txt", "F:y"},
                  {"inner/other.txt", "F:other"}}));
}

// --- Interruption -----------------------------------------------------------

// Where the members of a tar end and its closing zero blocks begin.
std::size_t TarMembersEnd(const std::string& tar) {
  std::size_t at = 0;
  while (at + 512 <= tar.size() && tar.compare(at, 512, std::string(512, '\0')) != 0) {
    std::size_t size = std::stoull(tar.substr(at + 124, 12), nullptr, 8);
    at += 512 + (size + 511) / 512 * 512;
  }
  return at;
}

// The archive comes through a pipe: the engine extracts every member it has
// been given and then waits for more, which is when the interrupt arrives.
TEST(ExtractInterrupt, SigintEndsWith130AndKeepsWhatWasWritten) {
  Stage stage("extract-sigint");
  std::string fifo = stage.root + "/feed.tar";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string whole = ReadBytes(FsPath(Fixture("real/tree.tar")));
  const Tree source = ReadTree(Fixture("real/src"));
  auto all_written = [&] {
    for (const auto& [rel, value] : source) {
      std::error_code ec;
      fs::path path = FsPath(stage.dest + "/" + rel);
      if (value == "D" ? !fs::is_directory(path, ec) : fs::file_size(path, ec) != value.size() - 2 || ec) {
        return false;
      }
    }
    return true;
  };
  ArcRunOptions options;
  options.onStarted = [&](long pid) {
    std::ofstream feed(fifo, std::ios::binary);
    feed.write(whole.data(), static_cast<std::streamsize>(TarMembersEnd(whole)));
    feed.flush();
    for (int tries = 0; tries < 6000 && !all_written(); ++tries) usleep(10000);
    kill(static_cast<pid_t>(pid), SIGINT);
  };
  ArcRun run = RunArc({"extract", "--in", fifo, "--dest", stage.dest}, options);
  EXPECT_EQ(run.exitCode, 130) << run.out << run.err;
  EXPECT_EQ(run.out.find("\"op\":\"error\""), std::string::npos) << run.out;
  Tree got = ReadTree(stage.dest);
  EXPECT_TRUE(got == source) << Differences(got, source);
  Tree outside = stage.Outside();
  outside.erase("feed.tar");
  EXPECT_EQ(outside, stage.SentinelOnly());
}
#endif

// --- Mark of the web --------------------------------------------------------

// Natively the test hook turns "<path>:Zone.Identifier" into a plain file of
// that name, which is what Wine does with such a path by itself.
TEST(ExtractZoneIdentifier, ExtractedFilesCarryTheArchivesMarkAndKeepTheirTimes) {
  Stage stage("extract-zone");
  std::string archive = stage.root + "/marked.tar";
  fs::copy_file(FsPath(Fixture("real/tree.tar")), FsPath(archive));
  const std::string mark = "[ZoneTransfer]\r\nZoneId=3\r\n";
  ASSERT_TRUE(WriteFileBytes(archive + ":Zone.Identifier", mark));
  ArcRunOptions options;
  options.env = {{"QB_ARC_TEST_ZONE", "1"}};
  ArcRun run = RunArc({"extract", "--in", archive, "--dest", stage.dest}, options);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  std::string bytes;
  EXPECT_TRUE(ReadFileBytes(stage.dest + "/a.txt:Zone.Identifier", bytes));
  EXPECT_EQ(bytes, mark);
  EXPECT_TRUE(ReadFileBytes(stage.dest + "/sub/deep/c.txt:Zone.Identifier", bytes));
  EXPECT_FALSE(FileExists(stage.dest + "/sub:Zone.Identifier"));  // folders get none
  std::error_code ec;
  auto stored = fs::last_write_time(FsPath(Fixture("real/src/a.txt")), ec);
  auto written = fs::last_write_time(FsPath(stage.dest + "/a.txt"), ec);
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(stored - written).count(), 0);

  // The mark goes onto the name the file was written under (in the Windows
  // build, "a:b.txt" is written as "a_b.txt").
  Stage renamed("extract-zone-renamed");
  std::string colon = renamed.root + "/colon.tar";
  fs::copy_file(FsPath(Fixture("hostile/colon.tar")), FsPath(colon));
  ASSERT_TRUE(WriteFileBytes(colon + ":Zone.Identifier", mark));
  run = RunArc({"extract", "--in", colon, "--dest", renamed.dest}, options);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_TRUE(ReadFileBytes(renamed.dest + (kWindows ? "/a_b.txt" : "/a:b.txt") + ":Zone.Identifier", bytes));
  EXPECT_EQ(bytes, mark);

  // An archive without a mark gives files without one.
  Stage plain("extract-zone-none");
  run = RunArc({"extract", "--in", Fixture("real/tree.tar"), "--dest", plain.dest}, options);
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_FALSE(FileExists(plain.dest + "/a.txt:Zone.Identifier"));
}

}  // namespace
