// list and test end to end, on archives made by the real tools (the
// make_read_fixtures.sh fixture) and by the ZIP fixture writer. The same
// suite runs natively and against quorbit-arc.exe under Wine.
#include "engine/tests/run_engine.h"
#include "engine/tests/zip_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>

namespace {

constexpr std::int64_t kStamp = 1709294400;  // 2024-03-01 12:00:00 UTC
constexpr std::int64_t kNoMtime = 0;         // the line must have no mtime key
// CheckListing compares mtime only for 0 and for positive values, so -1 passes whether the key is
// there or not.
constexpr std::int64_t kAnyMtime = -1;

// The fixture folder as this process names it (Z:\... under Wine).
std::string Fixture(const std::string& name) {
  // Without QB_BINARY_DIR the fixtures are looked for below the current folder.
  const char* binary = std::getenv("QB_BINARY_DIR");
  return EngineFormOf(std::string(binary ? binary : ".") + "/read-fixtures/" + name);
}

// The raw text of a key's value in one event line (strings unescaped for
// the few escapes our names use), or nullopt when the key is absent.
std::optional<std::string> Field(const std::string& line, const std::string& key) {
  // The quotes and the colon are part of the marker, so looking for "size" cannot stop at "csize",
  // and a value that merely equals the key does not match.
  const std::string marker = "\"" + key + "\":";
  std::size_t at = line.find(marker);
  if (at == std::string::npos) return std::nullopt;
  at += marker.size();
  if (line[at] != '"') {
    // A number or a boolean runs up to the next comma or closing brace: "size":6, gives 6. If
    // neither follows, substr takes the rest of the line.
    std::size_t end = line.find_first_of(",}", at);
    return line.substr(at, end - at);
  }
  std::string value;
  for (std::size_t i = at + 1; i < line.size() && line[i] != '"'; ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) ++i;
    value += line[i];
  }
  return value;
}

struct EntryLine {
  std::string name;
  std::int64_t size = 0;
  // Optional, so that a key absent from the line stays distinct from a value of 0; several tests
  // check exactly that difference.
  std::optional<std::int64_t> csize, mtime;
};

// Picks the entry lines out of a run, in printed order, and leaves progress, done and error lines
// aside. An entry line must carry name and size; csize and mtime stay empty when their keys are
// absent.
std::vector<EntryLine> Entries(const ArcRun& run) {
  std::vector<EntryLine> out;
  for (const std::string& line : run.OutLines()) {
    if (Field(line, "op") != "entry") continue;
    EntryLine e;
    e.name = *Field(line, "name");
    e.size = std::stoll(*Field(line, "size"));
    if (auto c = Field(line, "csize")) e.csize = std::stoll(*c);
    if (auto m = Field(line, "mtime")) e.mtime = std::stoll(*m);
    out.push_back(e);
  }
  return out;
}

// Compared with the whole line, so key order and spacing count as well.
const char* const kDone = R"({"op":"done","ok":true})";

struct Expected {
  std::string name;
  std::int64_t size;
  std::int64_t mtime;
};

// This table and kSplitTree are copied into kReadRows when the program starts, in order of
// definition, so they must stay above it.
const std::vector<Expected> kTree = {
    {"hello.txt", 6, kStamp}, {"docs/readme.md", 9, kStamp}, {"docs/big.bin", 100000, kStamp}};
const std::vector<Expected> kSplitTree = {{"random.bin", 60000, kStamp}, {"hello.txt", 6, kStamp}};

struct ReadRow {
  std::string archive;
  // The archive may list further entries, such as folders, without failing the row.
  std::vector<Expected> files;  // among the entries, each exactly once
  bool csize;                   // every entry line has csize, or none has
  std::vector<std::string> extra_args = {};
};

// Used by both the list and the test suite; the latter reads only the archive name and the extra
// arguments. Streams that hold one bare file are expected under their own name with size 0, and
// only the gzip one with a time, since gzip has a header field for it. Split sets appear twice,
// opened by their plain name and by a later piece, and must list the same either way.
const ReadRow kReadRows[] = {
    {"t.zip", kTree, true},
    {"links.zip", {{"hello.txt", 6, kStamp}, {"link", 0, kAnyMtime}}, true},
    {"t.7z", kTree, false},
    {"t.tar", kTree, false},
    {"t.pax.tar", kTree, false},
    {"t.cpio", kTree, false},
    {"t.iso", kTree, false},
    {"t.tar.gz", kTree, false},
    {"t.tar.bz2", kTree, false},
    {"t.tar.xz", kTree, false},
    {"t.tar.zst", kTree, false},
    {"t.tar.lz4", kTree, false},
    {"tarblob", kTree, false},
    {"notes.txt.gz", {{"notes.txt", 0, kStamp}}, false},
    {"notes.txt.bz2", {{"notes.txt", 0, kNoMtime}}, false},
    {"notes.txt.xz", {{"notes.txt", 0, kNoMtime}}, false},
    {"notes.txt.zst", {{"notes.txt", 0, kNoMtime}}, false},
    {"blob", {{"blob", 0, kAnyMtime}}, false},
    {"hblob", {{"hblob", 0, kAnyMtime}}, false},
    {"cut.zip", kSplitTree, false},
    {"cut.zip.003", kSplitTree, false},
    {"vol.7z", kSplitTree, false},
    {"vol.7z.002", kSplitTree, false},
    {"aes.zip", {{"hello.txt", 6, kStamp}, {"docs/readme.md", 9, kStamp}}, true, {"--password", "secret"}},
};

// A failed ASSERT here returns from this helper only, so the caller's loop still goes on to the
// next archive.
void CheckListing(const ReadRow& row, const ArcRun& run) {
  ASSERT_EQ(run.exitCode, 0) << row.archive << "\n" << run.out << run.err;
  ASSERT_FALSE(run.OutLines().empty());
  EXPECT_EQ(run.OutLines().back(), kDone) << row.archive;
  std::vector<EntryLine> entries = Entries(run);
  // Covers all entries, including those the row does not name: a single line that differs in
  // having csize fails the row.
  for (const EntryLine& e : entries) EXPECT_EQ(e.csize.has_value(), row.csize) << row.archive << " " << e.name;
  for (const Expected& want : row.files) {
    // Counting instead of stopping at the first match catches an entry listed twice as well as a
    // missing one.
    int seen = 0;
    for (const EntryLine& e : entries) {
      if (e.name != want.name) continue;
      ++seen;
      EXPECT_EQ(e.size, want.size) << row.archive << " " << e.name;
      if (want.mtime == kNoMtime) {
        EXPECT_FALSE(e.mtime) << row.archive << " " << e.name;
      } else if (want.mtime > 0) {
        // A missing mtime reads as 0 here, which can never equal the positive time wanted.
        EXPECT_EQ(e.mtime.value_or(0), want.mtime) << row.archive << " " << e.name;
      }
    }
    EXPECT_EQ(seen, 1) << row.archive << " " << want.name;
  }
}

TEST(ReadCli, ListsArchivesOfEveryKind) {
  for (const ReadRow& row : kReadRows) {
    std::vector<std::string> args = {"list", "--in", Fixture(row.archive)};
    args.insert(args.end(), row.extra_args.begin(), row.extra_args.end());
    CheckListing(row, RunArc(args));
  }
}

TEST(ReadCli, TestsArchivesOfEveryKind) {
  for (const ReadRow& row : kReadRows) {
    std::vector<std::string> args = {"test", "--in", Fixture(row.archive)};
    args.insert(args.end(), row.extra_args.begin(), row.extra_args.end());
    ArcRun run = RunArc(args);
    ASSERT_EQ(run.exitCode, 0) << row.archive << "\n" << run.out;
    std::vector<std::string> lines = run.OutLines();
    // At least one progress line and the closing done line, so that front and back are different
    // lines.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(Field(lines.front(), "phase"), "test") << row.archive;
    EXPECT_EQ(Field(lines.front(), "i"), "1") << row.archive;
    EXPECT_EQ(lines.back(), kDone) << row.archive;
  }
}

struct FailRow {
  std::string label;
  std::vector<std::string> args;
  // For list this shows how far reading got: the tar cut inside its data still yields 4 entries
  // before the error, the cut 7z none. The test command is expected to print no entry lines, hence
  // 0 in its rows.
  std::size_t entries_before;  // entry lines printed before the error line
  std::string message;         // exact, or empty when any library text will do
};

bool IsPasswordText(std::string text) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes of UTF-8 text can be where char is signed.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* word : {"pass", "passphrase", "encrypt", "crypt"})
    if (text.find(word) != std::string::npos) return true;
  return false;
}

TEST(ReadCli, DamageAndMistakesEndWithAnErrorLine) {
  const FailRow rows[] = {
      {"list of a tar cut inside data", {"list", "--in", Fixture("cut-short.tar")}, 4, ""},
      {"test of a tar cut inside data", {"test", "--in", Fixture("cut-short.tar")}, 0, ""},
      {"list of a ZIP cut inside data", {"list", "--in", Fixture("cut-short.zip")}, 4, ""},
      {"test of a ZIP cut inside data", {"test", "--in", Fixture("cut-short.zip")}, 0, ""},
      {"list of a cut tar.gz", {"list", "--in", Fixture("cut-short.tar.gz")}, 0, ""},
      {"list of a cut 7z", {"list", "--in", Fixture("cut-short.7z")}, 0, ""},
      {"test of a cut 7z", {"test", "--in", Fixture("cut-short.7z")}, 0, ""},
      {"test of flipped deflate data", {"test", "--in", Fixture("flipped.zip")}, 0, ""},
      {"split set with a gap", {"list", "--in", Fixture("gap.zip.001")}, 0,
       "분할 조각이 빠졌습니다(.002). 모든 조각을 같은 폴더에 두십시오."},
      {"missing archive", {"list", "--in", Fixture("no-such.zip")}, 0, ""},
      {"list without --in", {"list"}, 0, "list: --in 이 필요합니다."},
      {"test without --in", {"test"}, 0, "test: --in 이 필요합니다."},
  };
  // EXPECT is used for most checks so that one bad row does not hide the others; only a run
  // without output stops the test, as there is no last line to look at.
  for (const FailRow& row : rows) {
    ArcRun run = RunArc(row.args);
    EXPECT_EQ(run.exitCode, 1) << row.label << "\n" << run.out;
    std::vector<std::string> lines = run.OutLines();
    ASSERT_FALSE(lines.empty()) << row.label;
    EXPECT_EQ(Field(lines.back(), "op"), "error") << row.label;
    EXPECT_FALSE(Field(lines.back(), "msg").value_or("").empty()) << row.label;
    if (!row.message.empty()) {
      EXPECT_EQ(Field(lines.back(), "msg"), row.message) << row.label;
    }
    EXPECT_EQ(Entries(run).size(), row.entries_before) << row.label;
  }
}

TEST(ReadCli, EncryptedZipAsksForThePassword) {
  // First with no password at all, then with a wrong one; both must fail with a text that speaks
  // of a password or encryption.
  for (std::vector<std::string> extra : {std::vector<std::string>{}, {"--password", "wrong"}}) {
    std::vector<std::string> args = {"test", "--in", Fixture("aes.zip")};
    args.insert(args.end(), extra.begin(), extra.end());
    ArcRun run = RunArc(args);
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_FALSE(run.OutLines().empty());
    const std::string message = Field(run.OutLines().back(), "msg").value_or("");
    EXPECT_TRUE(IsPasswordText(message)) << message;
  }
  // The names are not encrypted: listing needs no password.
  EXPECT_EQ(RunArc({"list", "--in", Fixture("aes.zip")}).exitCode, 0);
}

TEST(ReadCli, Zip64ListingHasEveryCompressedSize) {
  ArcRun run = RunArc({"list", "--in", Fixture("z64.zip")});
  ASSERT_EQ(run.exitCode, 0) << run.out.substr(0, 400);
  std::vector<EntryLine> entries = Entries(run);
  // More than the 65,535 entries that the 16-bit count in a classic ZIP end record can hold, so
  // the count has to come from the ZIP64 records.
  ASSERT_EQ(entries.size(), 70000u);
  // The fixture's entries have equal packed and unpacked sizes; a missing csize becomes -1 and
  // fails. ASSERT stops at the first mismatch instead of reporting up to 70,000 of them.
  for (const EntryLine& e : entries) ASSERT_EQ(e.csize.value_or(-1), e.size) << e.name;
  EXPECT_EQ(entries[69999].name, "e69999");
}

// Gives each test a folder of its own, made before it and removed after it, for archives built on
// the spot.
class ScratchTest : public testing::Test {
 protected:
  void SetUp() override { dir_ = MakeScratchFolder("read-cli"); }
  void TearDown() override { RemoveTree(dir_); }
  std::string Put(const std::string& name, const std::string& bytes) {
    std::string path = dir_ + "/" + name;
    // EXPECT and not ASSERT, because ASSERT can only be used in functions returning void.
    EXPECT_TRUE(WriteFileBytes(path, bytes));
    return path;
  }
  std::string dir_;
};

TEST_F(ScratchTest, CentralDirectoryCases) {
  const std::vector<zipfixture::Entry> three = {{"a.txt", "aaaa"}, {"b.txt", "bb"}, {"c.txt", ""}};
  struct Row {
    std::string label;
    std::vector<zipfixture::Entry> entries;
    zipfixture::Options options;
    bool csize;
    std::vector<std::pair<std::string, std::string>> env;
  };
  // The legacy Korean row must stay last: each row overwrites cd.zip, and the checks after the
  // loop read the archive that the last row left there. The comment of 65,535 bytes is the longest
  // its 16-bit length field allows, which puts the end record as far from the end of the file as a
  // comment can. With the skew hook set, listing must still succeed, only without csize.
  const Row rows[] = {
      {"plain", three, {}, true, {}},
      {"longest comment", three, {std::string(65535, 'c'), "", false}, true, {}},
      {"stray bytes after the end record", three, {"", "stray", false}, true, {}},
      {"skew hook", three, {}, false, {{"QB_ARC_TEST_CDSKEW", "1"}}},
      // "한글.txt" in code page 949 without the UTF-8 flag: converted names,
      // still paired with the directory by size.
      {"legacy Korean names", {{"\xC7\xD1\xB1\xDB.txt", "hello"}, {"plain.txt", "x"}}, {}, true, {}},
  };
  for (const Row& row : rows) {
    std::string path = Put("cd.zip", zipfixture::Build(row.entries, row.options));
    ArcRunOptions options;
    options.env = row.env;
    ArcRun run = RunArc({"list", "--in", path}, options);
    ASSERT_EQ(run.exitCode, 0) << row.label << "\n" << run.out;
    EXPECT_EQ(run.OutLines().back(), kDone) << row.label;
    std::vector<EntryLine> entries = Entries(run);
    // The count must match exactly here, unlike in CheckListing, since the archive holds nothing
    // but the row's entries.
    ASSERT_EQ(entries.size(), row.entries.size()) << row.label;
    for (const EntryLine& e : entries) EXPECT_EQ(e.csize.has_value(), row.csize) << row.label << " " << e.name;
  }
  // The legacy names come out as UTF-8, in list and in test.
  EXPECT_EQ(Entries(RunArc({"list", "--in", dir_ + "/cd.zip"}))[0].name, "한글.txt");
  ArcRun tested = RunArc({"test", "--in", dir_ + "/cd.zip"});
  EXPECT_EQ(Field(tested.OutLines().front(), "file"), "한글.txt");
}

TEST_F(ScratchTest, TestReportsEverySixtyFourthEntry) {
  std::vector<zipfixture::Entry> entries;
  // Entry i holds i bytes, so the bytes value in a progress line shows which entry it belongs to:
  // entry 65 must report 65, not the 2,145 bytes read up to then.
  for (int i = 1; i <= 200; ++i) entries.push_back({"f" + std::to_string(i), std::string(i, 'z')});
  std::string path = Put("many.zip", zipfixture::Build(entries));
  ArcRun run = RunArc({"test", "--in", path});
  ASSERT_EQ(run.exitCode, 0) << run.out;
  std::vector<std::string> want;
  // The first entry and then each 64th after it: 1, 65, 129, 193. The next would be 257, beyond
  // the 200 entries.
  for (int i : {1, 65, 129, 193})
    want.push_back(R"({"op":"progress","phase":"test","i":)" + std::to_string(i) + R"(,"n":0,"file":"f)" +
                   std::to_string(i) + R"(","bytes":)" + std::to_string(i) + "}");
  want.push_back(kDone);
  // Comparing the whole output also rules out extra lines, such as a final progress line for entry
  // 200.
  EXPECT_EQ(run.OutLines(), want);
}

}  // namespace
