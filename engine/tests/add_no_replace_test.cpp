// A new archive made with --no-replace replaces nothing: it goes under its
// name only while nothing stands there, else under the next free numbered
// name, and its done line names the file written. A plain add --out still
// replaces.
#include "engine/events.h"
#include "engine/tests/run_engine.h"
#include "engine/tests/write_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;

// What one run left: every name in the folder but the input, with its bytes
// ("<folder>" for a folder, "<link>" for a link).
std::map<std::string, std::string> Left(const ScratchDir& dir) {
  std::map<std::string, std::string> left;
  for (const auto& item : fs::directory_iterator(dir.Path())) {
    const std::string name = item.path().filename().string();
    if (name == "in") continue;
    if (fs::is_symlink(item.symlink_status())) {
      left[name] = "<link>";
    } else if (item.is_directory()) {
      left[name] = "<folder>";
    } else {
      left[name] = ReadFile(item.path().string());
    }
  }
  return left;
}

bool ListsTheInput(const std::string& archive) {
  ArcRun list = RunKo({"list", "--in", archive});
  return list.exitCode == 0 && list.out.find("\"name\":\"a.txt\"") != std::string::npos;
}

class AddNoReplace : public testing::Test {
 protected:
  void SetUp() override { WriteFile(dir / "in/a.txt", "alpha"); }

  ArcRun Add(const std::string& out, std::vector<std::string> extra = {}, ArcRunOptions options = {}) {
    std::vector<std::string> args = {"add", "--out", out, "--base", dir / "in", dir / "in/a.txt"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunKo(args, options);
  }

  ScratchDir dir;
};

TEST_F(AddNoReplace, TakesTheNextFreeNameAndNamesIt) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> standing;  // "<folder>" makes a folder
    const char* planned;
    const char* written;
  } cases[] = {
      {"a free name", {}, "x.zip", "x.zip"},
      {"a file under the name", {{"x.zip", "user file"}}, "x.zip", "x (2).zip"},
      {"the first numbered name taken too", {{"x.zip", "one"}, {"x (2).zip", "two"}}, "x.zip", "x (3).zip"},
      {"a numbered name counts on from its number", {{"x (4).zip", "four"}}, "x (4).zip", "x (5).zip"},
      {"a folder under the name", {{"x.zip", "<folder>"}}, "x.zip", "x (2).zip"},
      {"an empty file under the name", {{"x.zip", ""}}, "x.zip", "x (2).zip"},
      {"the number before .tar", {{"a.tar.gz", "user file"}}, "a.tar.gz", "a (2).tar.gz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& item : fs::directory_iterator(dir.Path()))
      if (item.path().filename() != "in") fs::remove_all(item.path());
    for (const auto& [name, bytes] : c.standing) {
      if (bytes == "<folder>") {
        fs::create_directories(dir / name);
      } else {
        WriteFile(dir / name, bytes);
      }
    }
    const bool tar = std::string(c.planned).find(".tar") != std::string::npos;
    ArcRun run = Add(dir / c.planned, {"--no-replace", "--format", tar ? "tgz" : "zip"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.LastOutLine(), DoneLineNaming(dir / c.written));
    EXPECT_TRUE(ListsTheInput(dir / c.written));
    std::map<std::string, std::string> left = Left(dir);
    EXPECT_EQ(left.erase(c.written), 1u);
    EXPECT_EQ(left, c.standing) << "something that stood there was changed, or the run left a file";
  }
}

#ifndef _WIN32
// A link under the name is taken as it stands: the archive is not put where
// it points (a dangling link would have the run create a file elsewhere).
TEST_F(AddNoReplace, ALinkUnderTheNameIsLeftAsItIs) {
  fs::create_symlink(dir / "elsewhere.zip", dir / "x.zip");
  ArcRun run = Add(dir / "x.zip", {"--no-replace"});
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(run.LastOutLine(), DoneLineNaming(dir / "x (2).zip"));
  EXPECT_FALSE(fs::exists(dir / "elsewhere.zip"));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "x.zip")));
}
#endif

// Another program writes the name while the run is held just before its
// final move: what it wrote stays, and the archive takes the next name.
TEST_F(AddNoReplace, AWriteUnderTheNameDuringTheRunIsKept) {
  const std::string go = dir / "go";
  ArcRunOptions options;
  options.env = {{"QB_ARC_TEST_FAIL", "move:1:await=" + go}};
  ArcRun run;
  std::thread add([&] { run = Add(dir / "x.zip", {"--no-replace"}, options); });
  bool started = false;
  for (int waited = 0; waited < 60000 && !started; waited += 10) {
    started = CountNamesWith(dir.Path(), ".qb-tmp-") > 0;
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(started) << "the run made no temporary";
  WriteFile(dir / "x.zip", "PRECIOUS user file");
  WriteFile(go, "");
  add.join();
  fs::remove(go);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(run.LastOutLine(), DoneLineNaming(dir / "x (2).zip"));
  EXPECT_EQ(ReadFile(dir / "x.zip"), "PRECIOUS user file");
  EXPECT_TRUE(ListsTheInput(dir / "x (2).zip"));
  EXPECT_EQ(Left(dir).size(), 2u);
}

TEST_F(AddNoReplace, APlainAddStillReplacesAndAnAppendRefusesIt) {
  WriteFile(dir / "x.zip", "old bytes");
  ArcRun plain = Add(dir / "x.zip");
  ASSERT_EQ(plain.exitCode, 0) << plain.out;
  EXPECT_EQ(plain.LastOutLine(), DoneLine());
  EXPECT_TRUE(ListsTheInput(dir / "x.zip"));

  const std::string before = ReadFile(dir / "x.zip");
  ArcRun append = Add(dir / "x.zip", {"--append", dir / "x.zip", "--no-replace"});
  EXPECT_EQ(append.exitCode, 1);
  EXPECT_EQ(append.LastOutLine(), ExpectedErrorLine("--no-replace 는 «파일 추가»(--append)와 함께 쓸 수 없습니다."));
  EXPECT_TRUE(ReadFile(dir / "x.zip") == before);
  EXPECT_EQ(Left(dir).size(), 1u);
}

// A split cuts its pieces where no file has their names and names its base;
// one that fits in one piece is moved as any new archive.
TEST_F(AddNoReplace, ASplitRunNamesWhatItWrote) {
  WriteFile(dir / "in/b.bin", RandomBytes(300000, 3));
  WriteFile(dir / "x.zip", "user file");
  ArcRun cut = RunKo({"add", "--out", dir / "x.zip", "--no-replace", "--split", "100000", "--level", "0", "--base",
                      dir / "in", dir / "in/b.bin"});
  ASSERT_EQ(cut.exitCode, 0) << cut.out;
  EXPECT_EQ(cut.LastOutLine(), DoneLineNaming(dir / "x.zip"));
  EXPECT_EQ(ReadFile(dir / "x.zip"), "user file");
  EXPECT_TRUE(fs::exists(dir / "x.zip.001"));

  ArcRun whole = Add(dir / "x.zip", {"--no-replace", "--split", "100000000"});
  ASSERT_EQ(whole.exitCode, 0) << whole.out;
  EXPECT_EQ(whole.LastOutLine(), DoneLineNaming(dir / "x (2).zip"));
  EXPECT_TRUE(ListsTheInput(dir / "x (2).zip"));
  EXPECT_EQ(ReadFile(dir / "x.zip"), "user file");
}

}  // namespace
