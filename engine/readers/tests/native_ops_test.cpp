// The engine's list, test and extract paths over ALZ and EGG archives, end
// to end through the built quorbit-arc: event lines, exit codes and what
// ends up on disk.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/readers/reader_files.h"
#include "engine/readers/tests/fixture_writer.h"
#include "engine/tests/run_engine.h"

using fixture::AlzItem;
using fixture::EggItem;
namespace fs = std::filesystem;

namespace {

// Going through u8string makes the path read the bytes as UTF-8 on Windows too, where a plain
// narrow string would be taken in the system code page.
fs::path FsPath(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }
std::string Utf8(const std::u8string& text) { return std::string(text.begin(), text.end()); }

// One test's scratch area: archives go directly under root and extraction goes to dest. dest is
// only a path here; a test that needs something standing there beforehand creates the folder
// itself. The destructor removes the whole tree, so anything to be checked must be read while the
// Stage lives.
struct Stage {
  explicit Stage(const std::string& label) : root(MakeScratchFolder(label)), dest(root + "/out") {}
  ~Stage() { RemoveTree(root); }
  // Archive files are named with the platform's separator so the volume
  // scan spells them the same way.
  std::string Put(const std::string& name, const std::string& bytes) const {
    std::string path = root + PathSeparator() + name;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and can't be used in a
    // function that returns the path.
    EXPECT_TRUE(WriteFileBytes(path, bytes)) << path;
    return path;
  }
  // Must stay declared before dest: members are initialised in declaration order, and dest is
  // built from root.
  std::string root;
  std::string dest;
};

// A failed read marks the test as failed but still returns, so the comparison that follows runs as
// well.
std::string Read(const std::string& path) {
  std::string bytes;
  EXPECT_TRUE(ReadFileBytes(path, bytes)) << path;
  return bytes;
}

// Every regular file under a folder, as "relative/path" -> bytes.
std::map<std::string, std::string> Tree(const std::string& folder) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  // A folder that was never made gives the same empty map as one without files, so a check for an
  // empty tree accepts both outcomes of an undone extraction.
  if (!fs::exists(FsPath(folder), ec)) return files;
  for (auto it = fs::recursive_directory_iterator(FsPath(folder), ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Folders are left out of the map, so a test that cares about a created folder has to look for
    // it separately.
    if (it->is_regular_file(ec)) {
      // The generic form uses forward slashes on every platform, so one expected map serves both
      // builds.
      std::string rel = Utf8(fs::relative(it->path(), FsPath(folder), ec).generic_u8string());
      files[rel] = Read(Utf8(it->path().u8string()));
    }
  }
  return files;
}

// Archive times are read as local wall-clock time, so without a fixed zone the expected mtime
// values would depend on the machine.
ArcRunOptions InUtc() {
  ArcRunOptions options;
  options.env = {{"TZ", "UTC0"}};
  return options;
}

// Messages are compared in their Korean source texts.
ArcRun Arc(const std::vector<std::string>& args, ArcRunOptions options = {}) {
  // options is a copy, so a caller can reuse its own object for several runs without this entry
  // piling up in it.
  options.env.emplace_back("QB_LANG", "ko");
  return RunArc(args, options);
}

// Paths in event lines are JSON-escaped (Windows paths hold backslashes).
std::string Json(const std::string& text) {
  // Escapes backslashes and quotes only. Control characters would pass through unchanged, so texts
  // given here must not hold any.
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// Builds the complete error line, so a comparison with it fixes the message, the key order and the
// spacing.
std::string Error(const std::string& message) { return R"({"op":"error","msg":")" + Json(message) + R"("})"; }

// An extraction's lines after the first, which announces its journal.
std::vector<std::string> LinesAfterJournal(const ArcRun& run) {
  std::vector<std::string> lines = run.OutLines();
  // The journal's name differs between runs, so only its fixed beginning is matched. When the
  // first line is anything else nothing is removed, and an error that comes before the journal
  // stays visible to the test.
  if (!lines.empty() && lines[0].rfind(R"({"op":"info","msg":"extract journal=.qb-undo-)", 0) == 0) {
    lines.erase(lines.begin());
  }
  return lines;
}
const char* const kDone = R"({"op":"done","ok":true})";

// 2024-01-02 03:04:05 as a Windows time and as a DOS date-time.
constexpr std::uint64_t kEggTime = 133486382450000000ull;
// DOS times hold seconds in units of two: 5 / 2 gives 2, which reads back as 4. This is why the
// ALZ listing expects 1704164644 and the EGG listing 1704164645.
constexpr std::uint32_t kDosTime = ((2024 - 1980) << 25) | (1 << 21) | (2 << 16) | (3 << 11) | (4 << 5) | (5 / 2);

// One folder and one file for each of stored, Deflate, bzip2 and LZMA. Tests refer to the items by
// index, for instance items[1] for docs/a.txt, and count on five entries, so adding or reordering
// items changes their expectations.
std::vector<EggItem> EggSample() {
  EggItem folder{"docs\\", ""};
  folder.block = false;
  EggItem a{"docs\\a.txt", fixture::TextData(70000, 1), fixture::kEggDeflate};
  a.time = kEggTime;
  EggItem b{"b.bin", fixture::NoiseData(1000, 2), fixture::kEggStored};
  EggItem c{"c.txt", fixture::TextData(300000, 3), fixture::kEggBzip2};
  EggItem d{"d.lz", fixture::TextData(100000, 4), fixture::kEggLzma};
  // 3 MiB is not a power of two, so the sample also covers a dictionary size of that kind.
  d.lzmaDictionary = 3u << 20;
  return {folder, a, b, c, d};
}

// Exact lines, so that the native build and quorbit-arc.exe under Wine are
// held to the same output (the compressed sizes come from this build's own
// compressors).
TEST(NativeList, EggLinesWithSizesAndTimes) {
  Stage stage("egg-list");
  std::vector<EggItem> items = EggSample();
  std::string body = fixture::EggBody(items);
  std::vector<std::string> volumes = fixture::EggVolumes(body, {body.size() / 2}, 40);
  // The first volume has a .zip name although its content is EGG, so the listing must not depend
  // on the extension.
  std::string archive = stage.Put("sample.zip", volumes[0]);
  stage.Put("sample.vol2.egg", volumes[1]);
  unsigned char props = 0;
  // Compressed with the same default level that the fixture uses for the archive; with another
  // level the expected csize would no longer match the stored block.
  const std::string deflated = std::to_string(fixture::RawDeflate(items[1].data).size());
  const std::string bzipped = std::to_string(fixture::Bzip2(items[3].data).size());
  // The 9 counts the bytes the fixture puts before the LZMA data: 2 of version, 2 of property
  // length, 1 coder byte and 4 of dictionary size. They belong to the packed size.
  const std::string lzma = std::to_string(9 + fixture::Lzma(items[4].data, 3u << 20, false, props).size());
  ArcRun run = Arc({"list", "--in", archive}, InUtc());
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  // The folder has no block and so prints no csize. Only docs/a.txt was given a time, and entries
  // without one leave mtime out instead of printing 0.
  EXPECT_EQ(run.OutLines(),
            (std::vector<std::string>{
                R"({"op":"entry","name":"docs/","size":0})",
                R"({"op":"entry","name":"docs/a.txt","size":70000,"csize":)" + deflated + R"(,"mtime":1704164645})",
                R"({"op":"entry","name":"b.bin","size":1000,"csize":1000})",
                R"({"op":"entry","name":"c.txt","size":300000,"csize":)" + bzipped + "}",
                R"({"op":"entry","name":"d.lz","size":100000,"csize":)" + lzma + "}", kDone}));
}

TEST(NativeList, AlzLinesWithKoreanNamesFoldersAndTimes) {
  Stage stage("alz-list");
  AlzItem folder{"\xC7\xD1\xB1\xDB", ""};  // 한글, a folder by its attribute
  // Width 0 writes the record without sizes or data. The same setting is used for the empty file
  // below, so the attribute is what tells the two apart.
  folder.width = 0;
  folder.attribute = 0x10;
  folder.dosTime = 0;
  AlzItem file{"\xC7\xD1\xB1\xDB\\\xB9\xAE\xBC\xAD.txt", fixture::TextData(5000), fixture::kAlzDeflate};
  file.dosTime = kDosTime;
  // Keeps the default attribute, so it is listed as a file of 0 bytes with a csize, unlike the
  // folder above.
  AlzItem empty{"empty", ""};
  empty.width = 0;
  empty.dosTime = (44u << 25) | (13u << 21) | (1u << 16);  // month 13: no time
  // The byte 0xFF does not form a code page 949 character here; the listing is expected to show it
  // as U+00FF, the two bytes C3 BF in UTF-8.
  AlzItem raw{"raw\xFF.bin", "xyz"};
  raw.dosTime = 0;
  std::string archive = stage.Put("k.alz", fixture::AlzArchive({folder, file, empty, raw}));
  const std::string deflated = std::to_string(fixture::RawDeflate(file.data).size());
  ArcRun run = Arc({"list", "--in", archive}, InUtc());
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  // The ALZ folder is listed without a trailing slash because its stored name has none, while the
  // stored backslash in the second name comes out as a slash.
  EXPECT_EQ(run.OutLines(),
            (std::vector<std::string>{
                R"({"op":"entry","name":"한글","size":0})",
                R"({"op":"entry","name":"한글/문서.txt","size":5000,"csize":)" + deflated + R"(,"mtime":1704164644})",
                R"({"op":"entry","name":"empty","size":0,"csize":0})",
                "{\"op\":\"entry\",\"name\":\"raw\xC3\xBF.bin\",\"size\":3,\"csize\":3}", kDone}));
}

TEST(NativeTest, ProgressEverySixteenthEntryAndTheFirstFailure) {
  Stage stage("egg-test");
  std::vector<EggItem> items;
  // i % 3 cycles through stored, Deflate and bzip2. Sizes grow by one per entry, so the bytes
  // value in a progress line shows which entry it belongs to: f16 has 116.
  for (int i = 0; i < 40; ++i) items.push_back(EggItem{"f" + std::to_string(i), fixture::TextData(100 + i, i), i % 3});
  std::string archive = stage.Put("forty.egg", fixture::EggArchive(items));
  ArcRun run = Arc({"test", "--in", archive});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  // Lines are due at entries 1, 17 and 33; the next would be 49, beyond the 40 entries here.
  EXPECT_EQ(run.OutLines(), (std::vector<std::string>{
                                R"({"op":"progress","phase":"test","i":1,"n":40,"file":"f0","bytes":100})",
                                R"({"op":"progress","phase":"test","i":17,"n":40,"file":"f16","bytes":116})",
                                R"({"op":"progress","phase":"test","i":33,"n":40,"file":"f32","bytes":132})", kDone}));

  // Flipping one bit of the right CRC guarantees a mismatch, whatever the data is. Entry 20 is a
  // bzip2 one, since 20 % 3 is 2.
  items[20].crc = fixture::Crc32(items[20].data) ^ 1;
  std::string broken = stage.Put("broken.egg", fixture::EggArchive(items));
  run = Arc({"test", "--in", broken});
  EXPECT_EQ(run.exitCode, 1);
  ASSERT_FALSE(run.OutLines().empty());
  // Only the last line is compared, because progress lines for earlier entries may stand before
  // the error.
  EXPECT_EQ(run.OutLines().back(), Error("egg: 검사값(CRC)이 다릅니다 — 파일이 손상됐습니다: f20"));

  // The same command over ALZ, with one entry for each of its two compressed methods.
  std::string alz = stage.Put("t.alz", fixture::AlzArchive({AlzItem{"a", "hello", fixture::kAlzBzip2},
                                                              AlzItem{"b", fixture::TextData(99999), fixture::kAlzDeflate}}));
  run = Arc({"test", "--in", alz});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(run.OutLines().back(), kDone);
}

TEST(NativeExtract, MultiVolumeEggGivenAnyVolumeWithTheArchivesMark) {
  std::vector<EggItem> items = EggSample();
  std::string body = fixture::EggBody(items);
  // The first cut, at 20, falls inside the first item's name field: 16 bytes of file header and
  // the field's 4-byte signature come before it. The last cut splits the closing 4-byte end
  // marker, leaving one byte in the third volume and three in the fourth. Records must therefore
  // be read across volume borders.
  std::vector<std::string> volumes = fixture::EggVolumes(body, {20, body.size() / 2, body.size() - 3}, 500);
  // Each volume takes its turn as the one named on the command line, and the result must be the
  // same every time.
  for (std::size_t given = 0; given < volumes.size(); ++given) {
    Stage stage("egg-volumes");
    std::vector<std::string> paths;
    for (std::size_t v = 0; v < volumes.size(); ++v) {
      paths.push_back(stage.Put("set.vol" + std::to_string(v + 1) + ".egg", volumes[v]));
    }
    const std::string mark = "[ZoneTransfer]\r\nZoneId=3\r\n";
    // Only the given volume gets the mark, so what the extracted files carry must come from the
    // file the user named.
    ASSERT_TRUE(WriteFileBytes(paths[given] + ":Zone.Identifier", mark));
    ArcRunOptions options;
    options.env = {{"QB_ARC_TEST_ZONE", "1"}};
    ArcRun run = Arc({"extract", "--in", paths[given], "--dest", stage.dest}, options);
    ASSERT_EQ(run.exitCode, 0) << given << run.out << run.err;
    std::vector<std::string> lines = LinesAfterJournal(run);
    // ASSERT, because the lines are indexed just below.
    ASSERT_EQ(lines.size(), 5u) << run.out;  // four files and the done line; folders print nothing
    // The folder prints no line but still counts, so the first file is number 2 of 5.
    EXPECT_EQ(lines[0], R"({"op":"progress","phase":"extract","i":2,"n":5,"file":")" + Json(stage.dest) +
                            R"(/docs/a.txt","bytes":70000})");
    EXPECT_EQ(lines[4], kDone);
    // Each extracted file is expected with its data and with a copy of the mark. The folder gets
    // no entry.
    std::map<std::string, std::string> expected{{"docs/a.txt", items[1].data}, {"b.bin", items[2].data},
                                                {"c.txt", items[3].data}, {"d.lz", items[4].data},
                                                {"docs/a.txt:Zone.Identifier", mark}, {"b.bin:Zone.Identifier", mark},
                                                {"c.txt:Zone.Identifier", mark}, {"d.lz:Zone.Identifier", mark}};
    // Compared inside EXPECT_TRUE so that a failure prints the volume's index and not hundreds of
    // kilobytes of file contents.
    EXPECT_TRUE(Tree(stage.dest) == expected) << given;
  }
}

TEST(NativeExtract, BareNameFindsTheSetInTheCurrentFolder) {
  Stage stage("egg-bare");
  std::string body = fixture::EggBody(EggSample());
  std::vector<std::string> volumes = fixture::EggVolumes(body, {body.size() / 2}, 7);
  stage.Put("x.vol1.egg", volumes[0]);
  stage.Put("x.vol2.egg", volumes[1]);
  ArcRunOptions options;
  // The archive is given without any folder part, so the other volume has to be looked for in the
  // working folder.
  options.workDir = stage.root;
  ArcRun run = Arc({"list", "--in", "x.vol2.egg"}, options);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  // Five entries and the done line; a set that was found only in part could not give all of them.
  EXPECT_EQ(run.OutLines().size(), 6u);
}

TEST(NativeExtract, SelectionStripRootAndFreeNames) {
  EggItem root{"top\\", ""};
  root.block = false;
  std::vector<EggItem> items{root, EggItem{"top\\a.txt", "A"}, EggItem{"top\\sub\\b.txt", "B"}, EggItem{"c.txt", "C"}};
  Stage stage("egg-select");
  std::string archive = stage.Put("s.egg", fixture::EggArchive(items));

  // Only names under top lose that part; c.txt lies beside it and keeps its name.
  ArcRun run = Arc({"extract", "--in", archive, "--dest", stage.dest, "--strip-root", "top"});
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(Tree(stage.dest), (std::map<std::string, std::string>{{"a.txt", "A"}, {"sub/b.txt", "B"}, {"c.txt", "C"}}));

  // Again without --overwrite: new files beside the old ones.
  run = Arc({"extract", "--in", archive, "--dest", stage.dest, "--strip-root", "top", "--only", "top/a.txt"});
  ASSERT_EQ(run.exitCode, 0) << run.out;
  // The --only name is the archive's own name with forward slashes, before the root is stripped.
  // The existing a.txt makes the new copy take the next free name.
  EXPECT_EQ(Read(stage.dest + "/a (2).txt"), "A");

  // A folder name selects the folder entry alone; a name that matches
  // nothing selects nothing.
  Stage only("egg-only");
  run = Arc({"extract", "--in", archive, "--dest", only.dest, "--only", "top/"});
  ASSERT_EQ(run.exitCode, 0) << run.out;
  // The folder needs its own check because Tree lists files only; the empty tree then shows that
  // top's contents were not taken along.
  EXPECT_TRUE(fs::is_directory(FsPath(only.dest + "/top")));
  EXPECT_TRUE(Tree(only.dest).empty());
  // Selecting nothing counts as a failure with its own message, not as an empty success.
  run = Arc({"extract", "--in", archive, "--dest", only.dest, "--only", "nothing"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(LinesAfterJournal(run), std::vector<std::string>{Error("egg: 풀 항목이 없습니다.")});
}

// One name that extraction must refuse. With folder set, the entry is written without any data.
struct HostileRow {
  const char* label;
  std::string name;
  bool folder;
};

TEST(NativeExtract, HostileNamesAreRefusedWithNothingWritten) {
  // The dot row would still end up inside the destination, yet it is refused like the others: the
  // rule concerns the parts of a name, not just where it leads.
  const HostileRow rows[] = {
      {"parent", "..\\evil.txt", false}, {"dot", "a\\.\\b.txt", false}, {"drive", "C:evil.txt", false},
      {"colon inside", "a\\b:c", false}, {"parent folder", "..\\evil\\", true}, {"deep parent", "x/../../evil.txt", false},
  };
  for (const HostileRow& row : rows) {
    Stage stage("egg-hostile");
    EggItem hostile{row.name, row.folder ? "" : "EVIL"};
    hostile.block = !row.folder;
    // The harmless entry comes first, so a run that checked names only while writing would already
    // have produced a file that has to be taken back.
    std::string archive = stage.Put("h.egg", fixture::EggArchive({EggItem{"first.txt", "fine"}, hostile}));
    ArcRun run = Arc({"extract", "--in", archive, "--dest", stage.dest});
    EXPECT_EQ(run.exitCode, 1) << row.label;
    std::string shown = row.name;
    // Messages show names with forward slashes, so the stored backslashes are turned before
    // comparing.
    std::replace(shown.begin(), shown.end(), '\\', '/');
    ASSERT_FALSE(run.OutLines().empty());
    std::string escaped = shown;
    EXPECT_EQ(run.OutLines().back(), Error("egg: 위험한 경로가 들어 있습니다: " + escaped)) << row.label;
    EXPECT_TRUE(Tree(stage.dest).empty()) << row.label;  // first.txt taken back
    // From dest, the parent rows would lead to these two places directly under root.
    EXPECT_FALSE(fs::exists(FsPath(stage.root + "/evil"))) << row.label;
    EXPECT_FALSE(fs::exists(FsPath(stage.root + "/evil.txt"))) << row.label;

    // ALZ refuses the same names with its own prefix.
    AlzItem alzHostile{row.name, row.folder ? "" : "EVIL"};
    // ALZ items have no block switch; width 0 is what leaves out the sizes and the data.
    if (row.folder) alzHostile.width = 0;
    std::string alz = stage.Put("h.alz", fixture::AlzArchive({AlzItem{"first.txt", "fine"}, alzHostile}));
    run = Arc({"extract", "--in", alz, "--dest", stage.dest});
    EXPECT_EQ(run.exitCode, 1) << row.label;
    EXPECT_EQ(run.OutLines().back(), Error("alz: 위험한 경로가 들어 있습니다: " + escaped)) << row.label;
    EXPECT_TRUE(Tree(stage.dest).empty()) << row.label;
  }
}

#ifndef _WIN32
TEST(NativeExtract, LinksAreNeverFollowedOutOfTheDestination) {
  Stage stage("egg-links");
  // The destination exists before the run and already holds two links: a folder link and a file
  // link, both leading to root/outside.
  fs::create_directories(FsPath(stage.dest));
  fs::create_directories(FsPath(stage.root + "/outside"));
  fs::create_directory_symlink(FsPath(stage.root + "/outside"), FsPath(stage.dest + "/link"));
  WriteFileBytes(stage.root + "/outside/victim.txt", "keep");
  fs::create_symlink(FsPath(stage.root + "/outside/victim.txt"), FsPath(stage.dest + "/a.txt"));

  // args holds the options that one row needs beyond the common ones.
  struct Row {
    const char* label;
    EggItem item;
    std::vector<std::string> args;
    std::string message;
  };
  EggItem folderThroughLink{"link\\made\\", ""};
  folderThroughLink.block = false;
  const std::string target = stage.dest + "/a.txt";
  // The first two rows go through the linked folder, once for a file and once for a new folder.
  // The third meets a link at the file's own place, where --overwrite must not write through it.
  const Row rows[] = {
      {"file through a linked folder", EggItem{"link\\x.txt", "X"}, {},
       "egg: 푸는 폴더 밖을 가리키는 자리입니다(«바로 가기»일 수 있습니다): " + stage.dest + "/link/x.txt"},
      {"folder through a linked folder", folderThroughLink, {},
       "egg: 푸는 폴더 밖을 가리키는 자리입니다(«바로 가기»일 수 있습니다): " + stage.dest + "/link/made"},
      {"file onto a link, overwriting", EggItem{"a.txt", "X"}, {"--overwrite"},
       "egg: 같은 자리에 «바로 가기»가 있습니다(따라가지 않습니다): " + target},
  };
  for (const Row& row : rows) {
    std::string archive = stage.Put("l.egg", fixture::EggArchive({row.item}));
    std::vector<std::string> args{"extract", "--in", archive, "--dest", stage.dest};
    args.insert(args.end(), row.args.begin(), row.args.end());
    ArcRun run = Arc(args);
    EXPECT_EQ(run.exitCode, 1) << row.label;
    // The whole output after the journal is compared, so no progress line may appear for the
    // refused entry.
    EXPECT_EQ(LinesAfterJournal(run), std::vector<std::string>{Error(row.message)}) << row.label;
    EXPECT_EQ(Tree(stage.root + "/outside"), (std::map<std::string, std::string>{{"victim.txt", "keep"}})) << row.label;
    // A folder made through the link would not show up in Tree, which lists only files.
    EXPECT_FALSE(fs::exists(FsPath(stage.root + "/outside/made"))) << row.label;
  }

  // A link under a name like a partial file's is not written through
  // either: the run's partial file is a name of its own, made only where
  // nothing stands, and the link stays as it is.
  fs::remove(FsPath(target));
  // The link now stands beside the target under a name like a partial file's, while a.txt itself
  // is free. The run is therefore expected to succeed.
  fs::create_symlink(FsPath(stage.root + "/outside/victim.txt"), FsPath(target + ".qbz-part"));
  std::string archive = stage.Put("p.egg", fixture::EggArchive({EggItem{"a.txt", "X"}}));
  ArcRun run = Arc({"extract", "--in", archive, "--dest", stage.dest});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(Read(target), "X");
  // symlink_status looks at the link itself. A status that follows links would describe victim.txt
  // and could not show that the link is still there.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(FsPath(target + ".qbz-part"))));
  EXPECT_EQ(Read(stage.root + "/outside/victim.txt"), "keep");
}
#endif

TEST(NativeExtract, OverwrittenFilesComeBackWhenALaterEntryFails) {
  Stage stage("egg-overwrite");
  fs::create_directories(FsPath(stage.dest));
  WriteFileBytes(stage.dest + "/a.txt", "old a");
  WriteFileBytes(stage.dest + "/keep.txt", "untouched");
  EggItem bad{"z.bin", fixture::TextData(5000), fixture::kEggDeflate};
  // The wrong CRC is in the last of three entries, so a.txt has been handled as an overwrite and
  // n.txt as a new file before the failure.
  bad.crc = fixture::Crc32(bad.data) ^ 1;
  std::string failing = stage.Put("f.egg", fixture::EggArchive({EggItem{"a.txt", "new a"}, EggItem{"n.txt", "new"}, bad}));
  ArcRun run = Arc({"extract", "--in", failing, "--dest", stage.dest, "--overwrite"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.OutLines().back().rfind(R"({"op":"error","msg":"egg: )", 0), 0u) << run.out;
  // All three outcomes are checked: the overwritten file has its old content back, the new n.txt
  // is gone, and the file the archive does not mention is unchanged.
  EXPECT_EQ(Tree(stage.dest), (std::map<std::string, std::string>{{"a.txt", "old a"}, {"keep.txt", "untouched"}}));

  // Two entries with the very same name: the later one replaces the earlier, and no numbered copy
  // appears.
  std::string good = stage.Put("g.egg", fixture::EggArchive({EggItem{"a.txt", "new a"}, EggItem{"a.txt", "newer a"}}));
  run = Arc({"extract", "--in", good, "--dest", stage.dest, "--overwrite"});
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(Tree(stage.dest), (std::map<std::string, std::string>{{"a.txt", "newer a"}, {"keep.txt", "untouched"}}));
}

// Names that differ in the archive and meet on one disk name: by case in the
// Windows build (under Wine as on Windows), by its disk-name rule ("notes.txt."
// is written as notes.txt_), by a stripped root. Under --overwrite only what
// was there before the run is replaced: a twin gets a free name, and only a
// later copy under the very same name replaces the earlier one.
TEST(NativeExtract, OverwriteReplacesOnlyWhatWasThereBeforeTheRun) {
  using Files = std::map<std::string, std::string>;
  // Order matters: of two entries that meet on one disk name, the earlier keeps it and the later
  // gets a free one.
  const std::vector<std::pair<std::string, std::string>> twins = {
      {"Readme.txt", "mixed"}, {"README.TXT", "upper"},  {"notes.txt.", "dot"},     {"notes.txt_", "underscore"},
      {"same.txt", "first"},   {"same.txt", "second"},   {"top\\a.txt", "inside"}, {"a.txt", "beside"}};
#ifdef _WIN32
  // README.TXT differs from Readme.txt only by case, so it gets a number. "notes.txt." is written
  // as notes.txt_, which takes the name from the entry really called notes.txt_; that one becomes
  // "notes (2).txt_".
  const std::string upper = "README (2).TXT", dot = "notes.txt_", underscore = "notes (2).txt_";
#else
  const std::string upper = "README.TXT", dot = "notes.txt.", underscore = "notes.txt_";
#endif
  // Eight entries give seven files, because the second same.txt replaces the first.
  const Files whole = {{"Readme.txt", "mixed"}, {upper, "upper"}, {dot, "dot"}, {underscore, "underscore"},
                       {"same.txt", "second"}, {"top/a.txt", "inside"}, {"a.txt", "beside"}};
  // With top stripped, top\a.txt arrives as a.txt before the plain a.txt does. It keeps the name,
  // and the later entry becomes "a (2).txt". The assignment below replaces the content copied from
  // whole.
  Files stripped = whole;
  stripped.erase("top/a.txt");
  stripped["a.txt"] = "inside";
  stripped["a (2).txt"] = "beside";
  std::vector<EggItem> egg;
  std::vector<AlzItem> alz;
  for (const auto& [name, data] : twins) {
    egg.emplace_back(name, data);
    alz.emplace_back(name, data);
  }
  // after refers to whole or stripped above, which outlive the table.
  const struct {
    const char* label;
    const char* archive;
    std::vector<std::string> options;
    const Files& after;
  } rows[] = {
      {"egg", "t.egg", {"--overwrite"}, whole},
      {"alz", "t.alz", {"--overwrite"}, whole},
      {"egg, stripped root", "t.egg", {"--overwrite", "--strip-root", "top"}, stripped},
      {"alz, stripped root", "t.alz", {"--overwrite", "--strip-root", "top"}, stripped},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    Stage stage("native-twins");
    // The file name in the row also decides which of the two writers builds the archive.
    const std::string archive =
        stage.Put(row.archive, std::string(row.archive) == "t.egg" ? fixture::EggArchive(egg) : fixture::AlzArchive(alz));
    std::vector<std::string> args = {"extract", "--in", archive, "--dest", stage.dest};
    args.insert(args.end(), row.options.begin(), row.options.end());
    ArcRun run = Arc(args);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    // The destination was empty before the run, so --overwrite had nothing of the user's to
    // replace, and each numbered name comes from a meeting within the archive.
    EXPECT_EQ(Tree(stage.dest), row.after);
  }
}

// Held by the fault plan once the second entry's name was judged free: when
// its folder stands (before it is written), or just before the complete
// file takes its name (its second move); meanwhile another program puts a
// file there, which stays as it is.
TEST(NativeExtract, AFileThatAppearsAtTheNameMeanwhileStaysTheUsers) {
  using Files = std::map<std::string, std::string>;
  // Both points lie after the free name was chosen, so a check made only at that moment would miss
  // the file that appears.
  for (const std::string hold : {"entry-folders:2", "move:2"}) {
    for (const std::string name : {"held.egg", "held.alz"}) {
      SCOPED_TRACE(name + " held at " + hold);
      Stage stage("native-held");
      // The held entry lies in a folder of its own, whose appearance tells the callback below that
      // the run has come that far.
      const std::string archive = stage.Put(
          name, name == "held.egg" ? fixture::EggArchive({EggItem{"a.txt", "a"}, EggItem{"sub\\c.txt", "archive c"}})
                                   : fixture::AlzArchive({AlzItem{"a.txt", "a"}, AlzItem{"sub\\c.txt", "archive c"}}));
      // Kept outside dest, so the signal file does not turn up in the tree that is compared.
      const std::string go = stage.root + "/go";
      ArcRunOptions options;
      options.env = {{"QB_ARC_TEST_FAIL", hold + ":await=" + go}};
      options.onStarted = [&](long) {
        // Waits until the folder exists, since the user's file is to be put into it. The limit of
        // 2000 tries of 10 ms, about 20 seconds, keeps a stuck run from hanging the test.
        for (int tries = 0; tries < 2000 && !fs::exists(FsPath(stage.dest + "/sub")); ++tries)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(WriteFileBytes(stage.dest + "/sub/c.txt", "USER FILE"));
        // Written last: the run may go on as soon as this file exists, and the user's file must be
        // in place by then.
        WriteFileBytes(go, "");
      };
      ArcRun run = Arc({"extract", "--in", archive, "--dest", stage.dest}, options);
      EXPECT_EQ(run.exitCode, 0) << run.out;
      // The user's file keeps its name and content, and the archive's entry moves to a numbered
      // name instead of failing the run.
      EXPECT_EQ(Tree(stage.dest), (Files{{"a.txt", "a"}, {"sub/c.txt", "USER FILE"}, {"sub/c (2).txt", "archive c"}}));
    }
  }
}

#ifndef _WIN32
// Held once the first entry is written; meanwhile another program moves the
// entries' folder away and puts a link to a folder outside in its place.
// The later entries go on into the held folder, wherever it now is, never
// through the link.
TEST(NativeExtract, AFolderSwappedForALinkLeadsNoEntryOutside) {
  using Files = std::map<std::string, std::string>;
  for (const std::string name : {"swap.egg", "swap.alz"}) {
    SCOPED_TRACE(name);
    Stage stage("native-swap");
    std::vector<EggItem> egg;
    std::vector<AlzItem> alz;
    // All four entries share one folder, and each file's content is its own base name, so a
    // misplaced or mixed-up file shows in the comparison.
    for (int k = 1; k <= 4; ++k) {
      egg.emplace_back("sub\\f" + std::to_string(k) + ".txt", "f" + std::to_string(k));
      alz.emplace_back("sub\\f" + std::to_string(k) + ".txt", "f" + std::to_string(k));
    }
    const std::string archive = stage.Put(name, name == "swap.egg" ? fixture::EggArchive(egg) : fixture::AlzArchive(alz));
    fs::create_directories(FsPath(stage.root + "/outside"));
    const std::string go = stage.root + "/go";
    ArcRunOptions options;
    // The second entry is the one held, so f1.txt is written before the swap and the other three
    // after it.
    options.env = {{"QB_ARC_TEST_FAIL", "entry-folders:2:await=" + go}};
    options.onStarted = [&](long) {
      // Waiting for f1.txt, not just for its folder, makes sure that the first entry has its final
      // name before the folder is moved.
      for (int tries = 0; tries < 2000 && !fs::exists(FsPath(stage.dest + "/sub/f1.txt")); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // The rename has to come first, because the link takes the name it frees. The go file
      // follows once both steps are done.
      fs::rename(FsPath(stage.dest + "/sub"), FsPath(stage.root + "/moved"));
      // A relative link target is resolved from the folder that holds the link, so this leads from
      // dest to root/outside.
      fs::create_directory_symlink("../outside", FsPath(stage.dest + "/sub"));
      WriteFileBytes(go, "");
    };
    ArcRun run = Arc({"extract", "--in", archive, "--dest", stage.dest}, options);
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_TRUE(Tree(stage.root + "/outside").empty());
    // All four files are in the moved folder, including the three written after the swap. A run
    // that looked the path up again would have put those into outside.
    EXPECT_EQ(Tree(stage.root + "/moved"), (Files{{"f1.txt", "f1"}, {"f2.txt", "f2"}, {"f3.txt", "f3"}, {"f4.txt", "f4"}}));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(FsPath(stage.dest + "/sub"))));
  }
}
#endif

TEST(NativeExtract, FailuresLeaveNoPartialFileAndNoEarlierFile) {
  Stage stage("egg-fail");
  fs::create_directories(FsPath(stage.dest));
  // A file under a name like a partial file's is another program's: kept.
  WriteFileBytes(stage.dest + "/b.txt.qbz-part", "stale");
  std::string fine = stage.Put("ok.egg", fixture::EggArchive({EggItem{"b.txt", "fresh"}}));
  ArcRun run = Arc({"extract", "--in", fine, "--dest", stage.dest});
  ASSERT_EQ(run.exitCode, 0) << run.out;
  // The file with the partial-like name is neither used nor cleaned up, and the run leaves no
  // partial file of its own.
  EXPECT_EQ(Tree(stage.dest), (std::map<std::string, std::string>{{"b.txt", "fresh"}, {"b.txt.qbz-part", "stale"}}));

  Stage crc("egg-fail-crc");
  EggItem broken{"c.txt", fixture::TextData(100000), fixture::kEggBzip2};
  broken.crc = 7;
  // a.txt is sound and comes first, so the empty tree checked below also proves that a finished
  // file is taken back.
  std::string archive = crc.Put("c.egg", fixture::EggArchive({EggItem{"a.txt", "A"}, broken}));
  run = Arc({"extract", "--in", archive, "--dest", crc.dest});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.OutLines().back(), Error("egg: 검사값(CRC)이 다릅니다 — 파일이 손상됐습니다: c.txt"));
  EXPECT_TRUE(Tree(crc.dest).empty());

  // A full disk: the sink's failed write, named as such, not a decoder message.
  Stage full("egg-fail-write");
  ArcRunOptions options;
  options.env = {{"QB_ARC_TEST_FAIL", "part-write:2"}};
  // The archive is the one with the wrong CRC from above, extracted to another stage. The failed
  // write must be what is reported, not the CRC.
  run = Arc({"extract", "--in", archive, "--dest", full.dest}, options);
  EXPECT_EQ(run.exitCode, 1);
  // The message names the destination folder, not the entry that was being written.
  EXPECT_EQ(run.OutLines().back(),
            Error("디스크가 가득 찼습니다 — 쓰던 것은 지우고 원래 파일은 그대로 두었습니다: " + full.dest));
  EXPECT_TRUE(Tree(full.dest).empty());
}

TEST(NativeExtract, AlzPartsNeedPermission) {
  Stage stage("alz-multi");
  std::vector<AlzItem> items{AlzItem{"a.txt", fixture::TextData(20000), fixture::kAlzDeflate},
                             AlzItem{"b.txt", fixture::TextData(30000, 2), fixture::kAlzBzip2}};
  std::string archive = fixture::AlzArchive(items);
  // Two cuts give all three kinds of part: the first with an added tail, the middle one with both
  // head and tail, and the last with an added head.
  std::vector<std::string> pieces = fixture::AlzParts(archive, {archive.size() / 3, archive.size() / 2});
  std::string first = stage.Put("m.alz", pieces[0]);
  stage.Put("m.a00", pieces[1]);
  stage.Put("m.a01", pieces[2]);
  const std::string refusal = Error(
      "alz: 이 알집은 여러 조각(.a00 …)으로 나뉘어 있습니다 — 이 갈래는 아직 실물로 확인하지 못해 열지 않습니다.");
  for (const char* sub : {"list", "test"}) {
    ArcRun run = Arc({sub, "--in", first});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.OutLines(), std::vector<std::string>{refusal}) << sub;
  }
  ArcRun run = Arc({"extract", "--in", first, "--dest", stage.dest});
  // Compared without dropping a journal line, so the refusal must come before extraction announces
  // a journal.
  EXPECT_EQ(run.OutLines(), std::vector<std::string>{refusal});
  ArcRunOptions allowed;
  // With permission the same three files must give the data of the uncut archive, which shows that
  // the added heads and tails are skipped when the parts are joined.
  allowed.env = {{"QB_ALZ_MULTI", "1"}};
  run = Arc({"extract", "--in", first, "--dest", stage.dest}, allowed);
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(Tree(stage.dest), (std::map<std::string, std::string>{{"a.txt", items[0].data}, {"b.txt", items[1].data}}));
  // The value counts, not just the presence of the variable: 0 still refuses.
  allowed.env = {{"QB_ALZ_MULTI", "0"}};
  run = Arc({"list", "--in", first}, allowed);
  EXPECT_EQ(run.OutLines(), std::vector<std::string>{refusal});
}

TEST(NativeRefusals, AddDeleteAndRenameRefuseEggAndAlzByContent) {
  Stage stage("readonly");
  // Both archives have .zip names, so the refusals below can only come from looking at the
  // content.
  std::string egg = stage.Put("looks-like.zip", fixture::EggArchive({EggItem{"a", "A"}}));
  std::string alz = stage.Put("also.zip", fixture::AlzArchive({AlzItem{"a", "A"}}));
  std::string input = stage.Put("input.txt", "x");
  struct Row {
    std::vector<std::string> args;
    std::string message;
  };
  // add names its archive with --out, so the rows also cover an existing EGG or ALZ file given as
  // the output.
  const Row rows[] = {
      {{"delete", "--in", egg, "--only", "a"}, "egg: `.egg` 는 아직 읽기 전용입니다 — «항목 삭제»는 할 수 없습니다."},
      {{"delete", "--in", alz, "--only", "a"}, "alz: `.alz` 는 읽기 전용입니다 — «항목 삭제»는 할 수 없습니다."},
      {{"rename", "--in", egg, "--from", "a", "--to", "b"}, "egg: `.egg` 는 아직 읽기 전용입니다 — «이름 바꾸기»는 할 수 없습니다."},
      {{"rename", "--in", alz, "--from", "a", "--to", "b"}, "alz: `.alz` 는 읽기 전용입니다 — «이름 바꾸기»는 할 수 없습니다."},
      {{"add", "--out", egg, input}, "egg: `.egg` 는 아직 읽기 전용입니다 — «파일 추가»·«만들기»는 할 수 없습니다."},
      {{"add", "--out", alz, input}, "alz: `.alz` 는 읽기 전용입니다 — «파일 추가»·«만들기»는 할 수 없습니다."},
  };
  // Taken before any command runs, so that the last two checks can show that no refused command
  // changed an archive.
  const std::string eggBytes = Read(egg);
  const std::string alzBytes = Read(alz);
  for (const Row& row : rows) {
    ArcRun run = Arc(row.args);
    EXPECT_EQ(run.exitCode, 1) << row.args[0];
    // The refusal must be the only line, with no progress or done line around it.
    EXPECT_EQ(run.OutLines(), std::vector<std::string>{Error(row.message)}) << row.args[0];
  }
  EXPECT_EQ(Read(egg), eggBytes);
  EXPECT_EQ(Read(alz), alzBytes);
}

// Cut anywhere, an archive gives an error line or a done line, never a
// crash (the native build runs this under the sanitizers).
TEST(NativeRobustness, TruncationAtEveryOffset) {
  Stage stage("truncation");
  std::string egg = fixture::EggArchive({EggItem{"a", fixture::TextData(40), fixture::kEggDeflate},
                                         EggItem{"b", fixture::TextData(30, 2), fixture::kEggLzma}});
  std::string alz = fixture::AlzArchive({AlzItem{"a", fixture::TextData(40), fixture::kAlzDeflate},
                                         AlzItem{"b", "stored"}});
#ifdef _WIN32
  const std::size_t stride = 13;  // every process start costs a Wine start
#else
  const std::size_t stride = 1;
#endif
  // Pointers rather than copies, so the loop can tell by address which archive it holds and pick
  // the matching file name.
  for (const std::string* whole : {&egg, &alz}) {
    // Starts at 4 to keep the whole leading signature, and stops before the full size, so each
    // input is a real truncation.
    for (std::size_t cut = 4; cut < whole->size(); cut += stride) {
      std::string path = stage.Put(whole == &egg ? "cut.egg" : "cut.alz", whole->substr(0, cut));
      ArcRun run = Arc({"test", "--in", path});
      // A process killed by a signal or ended by an abort would give some other exit code.
      ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1) << cut << " " << run.err;
      ASSERT_FALSE(run.OutLines().empty()) << cut;
      const std::string last = run.OutLines().back();
      EXPECT_TRUE(last == kDone || last.rfind(R"({"op":"error","msg":")", 0) == 0) << cut << last;
      // Sanitizer reports go to the error stream, so that is searched too, even when the exit code
      // and the last line look normal.
      EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << cut;
    }
  }
}

#ifdef _WIN32
// Device names and trailing dots or spaces become names Windows can hold,
// as on the archive-library path.
TEST(NativeExtract, WindowsSafeNames) {
  Stage stage("win-names");
  std::string archive = stage.Put(
      "w.egg", fixture::EggArchive({EggItem{"aux.txt", "1"}, EggItem{"dir.\\x.", "2"}, EggItem{"trail ", "3"},
                                    EggItem{"CONIN$", "4"}, EggItem{"conout$.txt", "5"}, EggItem{"COM\xC2\xB9", "6"},
                                    EggItem{"LPT\xC2\xB2.txt", "7"}}));
  ArcRun run = Arc({"extract", "--in", archive, "--dest", stage.dest});
  ASSERT_EQ(run.exitCode, 0) << run.out;
  // An underscore goes in front of the extension for device names, so aux.txt becomes aux_.txt,
  // and at the end where there is none. A trailing dot or space is replaced by one, in folder
  // names too: dir. becomes dir_. The last two names end in superscript digits, which count as
  // device numbers as well.
  EXPECT_EQ(Tree(stage.dest), (std::map<std::string, std::string>{{"aux_.txt", "1"},
                                                                  {"dir_/x_", "2"},
                                                                  {"trail_", "3"},
                                                                  {"CONIN$_", "4"},
                                                                  {"conout$_.txt", "5"},
                                                                  {"COM\xC2\xB9_", "6"},
                                                                  {"LPT\xC2\xB2_.txt", "7"}}));
}
#endif

}  // namespace
