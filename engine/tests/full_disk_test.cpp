// A disk that fills up in the middle of a run: every subcommand that writes
// ends with 1 and a message that names the full disk, takes back every file
// and folder it made, and leaves what was there before byte for byte.
//
// The volume is the small one engine/tests/full_disk_volume.sh mounted for
// this test run (a tmpfs, else a loop-mounted image). Where neither could be
// mounted, the write-failure seam stands in for the full disk; the output
// says which one was used.
#include "engine/tests/run_engine.h"
#include "engine/tests/write_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace fs = std::filesystem;

namespace {

const char kDiskFull[] = "디스크가 가득 찼습니다 — 쓰던 것은 지우고 원래 파일은 그대로 두었습니다: ";

std::string ErrorPrefix() { return std::string("{\"op\":\"error\",\"msg\":\"") + kDiskFull; }

// Everything below a folder, folders included ("name/"), with file bytes.
TreeSnapshot Everything(const std::string& root) {
  TreeSnapshot tree;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    const std::string relative = item.path().lexically_relative(root).generic_string();
    if (item.is_directory()) tree[relative + "/"] = "";
    else tree[relative] = ReadFile(item.path().string());
  }
  return tree;
}

class FullDisk : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* folder = std::getenv("QB_FULL_DISK_DIR");
    ASSERT_NE(folder, nullptr) << "QB_FULL_DISK_DIR is not set";
    kind_ = ReadFile(std::string(folder) + "/kind");
    while (!kind_.empty() && (kind_.back() == '\n' || kind_.back() == '\r')) kind_.pop_back();
    ASSERT_TRUE(kind_ == "tmpfs" || kind_ == "loop" || kind_ == "seam") << "no full-disk volume: '" << kind_ << "'";
    volume_ = std::string(folder) + "/volume";
    std::cout << "[ full disk ] " << (kind_ == "seam" ? "write-failure seam (no volume could be mounted)"
                                                      : kind_ + " volume of 8 MiB at " + volume_)
              << std::endl;
  }

  void SetUp() override {
    testing::Test::RecordProperty("full_disk", kind_);
    if (Seam()) volume_here_ = dir / "volume";
    else volume_here_ = volume_;
    fs::create_directories(volume_here_);
    for (const auto& item : fs::directory_iterator(volume_here_)) fs::remove_all(item.path());

    // 16 MiB of zeros: a tiny archive that cannot fit the volume extracted.
    WriteFile(dir / "fill/deep/er/small.txt", TextBytes(1000, 1));
    WriteFile(dir / "fill/deep/er/zeros.bin", std::string(16 << 20, '\0'));
    fill_zip = dir / "fill.zip";
    ASSERT_EQ(RunKo({"add", "--out", fill_zip, "--base", dir / "fill", dir / "fill"}).exitCode, 0);
    // Five MiB that do not compress: the archive the edits work on.
    for (int i = 1; i <= 5; ++i) WriteFile(dir / ("data/r" + std::to_string(i) + ".bin"), RandomBytes(1 << 20, i));
    data_zip = dir / "data.zip";
    ASSERT_EQ(RunKo({"add", "--level", "0", "--out", data_zip, "--base", dir / "data", dir / "data"}).exitCode, 0);
  }

  void TearDown() override {
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(volume_here_, ec)) fs::remove_all(item.path(), ec);
  }

  static bool Seam() { return kind_ == "seam"; }

  // Runs the engine with the seam's plan when there is no real volume.
  ArcRun Run(const std::vector<std::string>& args, const char* seam_plan) {
    ArcRunOptions options;
    if (Seam()) options.env = {{"QB_ARC_TEST_FAIL", seam_plan}};
    return RunKo(args, options);
  }

  std::uintmax_t Free() const { return fs::space(volume_here_).available; }

  // The run failed on the full disk and the volume is as it was before.
  void ExpectUndone(const ArcRun& run, const TreeSnapshot& before, std::uintmax_t free_before) {
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_EQ(run.LastOutLine().rfind(ErrorPrefix(), 0), 0u) << run.out;
    const TreeSnapshot after = Everything(volume_here_);
    EXPECT_TRUE(after == before) << DescribeDifference(after, before);
    // The space comes back too: nothing is held by a file left open or
    // deleted only in name. (A loop image may keep a directory block. Under
    // Wine the free space reported is that of the drive Z: as a whole.)
#ifndef _WIN32
    if (!Seam()) {
      EXPECT_GE(Free() + 64 * 1024, free_before);
    }
#else
    (void)free_before;
#endif
  }

  static std::string kind_;
  static std::string volume_;
  ScratchDir dir;
  std::string volume_here_;
  std::string fill_zip;
  std::string data_zip;
};

std::string FullDisk::kind_;
std::string FullDisk::volume_;

TEST_F(FullDisk, ExtractionTakesBackEveryFileAndFolderItMade) {
  const TreeSnapshot before = Everything(volume_here_);
  const std::uintmax_t free_before = Free();
  ArcRun run = Run({"extract", "--in", fill_zip, "--dest", volume_here_ + "/out/inner"}, "extract-write:1");
  ExpectUndone(run, before, free_before);
}

TEST_F(FullDisk, ExtractionOverExistingFilesPutsThemBack) {
  WriteFile(volume_here_ + "/keep/deep/er/small.txt", "the user's own");
  WriteFile(volume_here_ + "/keep/other.txt", "untouched");
  const TreeSnapshot before = Everything(volume_here_);
  const std::uintmax_t free_before = Free();
  ArcRun run = Run({"extract", "--overwrite", "--in", fill_zip, "--dest", volume_here_ + "/keep"}, "extract-write:1");
  ExpectUndone(run, before, free_before);
}

// Only the run's journal needs room (the entries are empty), and the disk
// has none: the run ends before any entry with the full disk named, never
// with a fault on the journal's pages.
TEST_F(FullDisk, AJournalWithNoRoomEndsTheRunBeforeAnyEntry) {
  WriteFile(dir / "empties/a.txt", "");
  WriteFile(dir / "empties/d/b.txt", "");
  const std::string zip = dir / "empties.zip";
  ASSERT_EQ(RunKo({"add", "--out", zip, "--base", dir / "empties", dir / "empties"}).exitCode, 0);
  fs::create_directories(volume_here_ + "/into");
  if (!Seam()) {
    std::FILE* filler = std::fopen((volume_here_ + "/filler.bin").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    const std::string block(4096, 'x');
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
    }
    std::fclose(filler);
  }
  const TreeSnapshot before = Everything(volume_here_);
  const std::uintmax_t free_before = Free();
  ArcRun run = Run({"extract", "--in", zip, "--dest", volume_here_ + "/into"}, "journal-grow:1");
  ExpectUndone(run, before, free_before);
}

// Add, append, delete and rename write a temporary beside the archive that
// does not fit: the archive stays as it was and no temporary is left.
TEST_F(FullDisk, EditsLeaveTheArchiveAsItWas) {
  const std::string archive = volume_here_ + "/a.zip";
  WriteFile(dir / "more.bin", RandomBytes(1 << 20, 9));
  struct Case {
    const char* label;
    std::vector<std::string> args;
  } cases[] = {
      {"add", {"add", "--level", "0", "--out", volume_here_ + "/new.zip", "--base", dir / "data", dir / "data"}},
      {"append", {"add", "--out", archive, "--append", archive, dir / "more.bin"}},
      {"delete", {"delete", "--in", archive, "--only", "r1.bin"}},
      {"rename", {"rename", "--in", archive, "--from", "r1.bin", "--to", "first.bin"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(archive);
    fs::copy_file(data_zip, archive);
    const TreeSnapshot before = Everything(volume_here_);
    const std::uintmax_t free_before = Free();
    ArcRun run = Run(c.args, "write:3");
    ExpectUndone(run, before, free_before);
  }
}

// Whatever step fails (the disk, memory running out in the middle of an
// entry), the run takes back every file and folder it made.
TEST(ExtractFailures, AnyStepTakesBackTheRun) {
  ScratchDir dir;
  WriteFile(dir / "src/a/b/one.txt", TextBytes(70000, 1));
  WriteFile(dir / "src/a/c/two.txt", TextBytes(70000, 2));
  const std::string zip = dir / "x.zip";
  ASSERT_EQ(RunKo({"add", "--out", zip, "--base", dir / "src", dir / "src"}).exitCode, 0);
  WriteFile(dir / "dest/mine.txt", "mine");
  struct Case {
    const char* plan;
    const char* message;
  } cases[] = {
      {"extract-write:2", kDiskFull},
      {"alloc:3", "메모리가 모자라 작업을 끝내지 못했습니다"},
      // The journal of the run refuses a record: the change it names is
      // never made, the journal itself goes with the rest.
      {"journal:1", "풀기를 되돌릴 기록 파일을 만들지 못했습니다"},
      {"journal:4", "풀기를 되돌릴 기록 파일을 만들지 못했습니다"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plan);
    ArcRunOptions options;
    options.env = {{"QB_ARC_TEST_FAIL", c.plan}};
    ArcRun run = RunKo({"extract", "--in", zip, "--dest", dir / "dest/new"}, options);
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_EQ(run.LastOutLine().rfind(std::string("{\"op\":\"error\",\"msg\":\"") + c.message, 0), 0u) << run.out;
    const TreeSnapshot left = Everything(dir / "dest");
    EXPECT_TRUE(left == (TreeSnapshot{{"mine.txt", "mine"}})) << DescribeDifference(left, {{"mine.txt", "mine"}});
  }
}

}  // namespace
