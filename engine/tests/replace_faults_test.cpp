// Failures and interruptions at every step of writing and replacing an
// archive: the archive at the target's name is always complete, and no
// temporary or backup is left behind.
#include "engine/tests/run_engine.h"
#include "engine/tests/write_fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {


bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

class ReplaceFaults : public testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 12; ++i) WriteFile(dir / ("src/f" + std::to_string(i) + ".txt"), TextBytes(40000 + i, i));
    zip = dir / "a.zip";
    ArcRun run = RunKo({"add", "--out", zip, "--base", dir / "src", dir / "src"});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    // The base folder itself is no entry; twelve files are.
    original = ReadFile(zip);
  }

  ArcRun RunWithPlan(const std::vector<std::string>& args, const std::string& plan) {
    ArcRunOptions options;
    options.env = {{"QB_ARC_TEST_FAIL", plan}};
    return RunKo(args, options);
  }

  void ExpectClean() {
    EXPECT_EQ(CountNamesWith(dir.Path(), ".qb-tmp-"), 0);
    EXPECT_EQ(CountNamesWith(dir.Path(), ".qb-bak-"), 0);
  }

  ScratchDir dir;
  std::string zip;
  std::string original;
};

TEST_F(ReplaceFaults, DeleteAtEveryStep) {
  struct Case {
    const char* plan;
    int exitCode;
    bool replaced;        // the target holds the new archive afterwards
    const char* message;  // start of the error text, when one is expected
  } cases[] = {
      {"write:2", 1, false, "디스크가 가득 찼습니다 — "},
      {"alloc:3", 1, false, "메모리가 모자라 작업을 끝내지 못했습니다"},
      {"damage:2", 1, false, "만든 파일"},
      {"link:1", 0, true, nullptr},  // no hard links here: the backup is a copy
      {"link:1,copy:1", 1, false, "원본을 보관하지 못했습니다(원본 유지): "},
      {"move:1", 1, false, "최종 교체 실패 — 원본 복구 완료 ("},
      // The refused move left the target untouched: there is nothing to move
      // back, only the backup name to drop (a second name, or a copy).
      {"move:1,move:2", 1, false, "최종 교체 실패 — 원본 복구 완료 ("},
      {"link:1,move:1,move:2", 1, false, "최종 교체 실패 — 원본 복구 완료 ("},
      // Another program holds the archive so that the move would be refused:
      // refused before anything is made.
      {"replaceable:1", 1, false, "원본을 보관하지 못했습니다(원본 유지): "},
      {"write:2:interrupt", 130, false, nullptr},
      {"link:1:interrupt", 130, false, nullptr},
      {"link:1,copy:1:interrupt", 130, false, nullptr},
      {"move:1:interrupt", 130, false, nullptr},
      {"remove:1:interrupt", 130, true, nullptr},
  };
  // A ZIP and a plain tar: both copy their kept entries as stored.
  const std::string tar = dir / "a.tar";
  ASSERT_EQ(RunKo({"add", "--format", "tar", "--out", tar, "--base", dir / "src", dir / "src"}).exitCode, 0);
  for (const std::string& archive : {zip, tar}) {
    const std::string source = ReadFile(archive);
    for (const Case& c : cases) {
      SCOPED_TRACE(archive + " " + c.plan);
      WriteFile(archive, source);
      ArcRun run = RunWithPlan({"delete", "--in", archive, "--only", "f3.txt"}, c.plan);
      EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
      if (c.message && *c.message) {
        EXPECT_TRUE(StartsWith(run.LastOutLine(), std::string("{\"op\":\"error\",\"msg\":\"") + c.message)) << run.out;
      }
      if (c.replaced) {
        bool complete = false;
        const std::set<std::string> names = ArchiveNames(archive, complete);
        EXPECT_TRUE(complete);
        EXPECT_EQ(names.count("f3.txt"), 0u);
        EXPECT_EQ(names.count("f4.txt"), 1u);
      } else {
        EXPECT_TRUE(ReadFile(archive) == source) << "the archive changed";
      }
      ExpectClean();
    }
  }
}

// Deleting the backup fails after the new archive is in place: the run
// succeeds and says where the backup is.
TEST_F(ReplaceFaults, BackupThatCannotBeDeletedIsNamed) {
  ArcRun run = RunWithPlan({"delete", "--in", zip, "--only", "f3.txt"}, "remove:1");
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.err.find("[warn] 보관본을 지우지 못했습니다(직접 지워 주십시오): " + zip + ".qb-bak-"), std::string::npos)
      << run.err;
  EXPECT_EQ(CountNamesWith(dir.Path(), ".qb-bak-"), 1);
  EXPECT_EQ(CountNamesWith(dir.Path(), ".qb-tmp-"), 0);
}

// The final move is refused and the backup name cannot go either: the
// archive is as it was, and the run says so and where the backup is.
TEST_F(ReplaceFaults, RefusedMoveWithABackupThatCannotBeDeletedNamesIt) {
  ArcRun run = RunWithPlan({"delete", "--in", zip, "--only", "f3.txt"}, "move:1,remove:1");
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_TRUE(StartsWith(run.LastOutLine(), "{\"op\":\"error\",\"msg\":\"최종 교체 실패 — 원본 복구 완료 (")) << run.out;
  EXPECT_NE(run.err.find("[warn] 보관본을 지우지 못했습니다(직접 지워 주십시오): " + zip + ".qb-bak-"), std::string::npos)
      << run.err;
  EXPECT_TRUE(ReadFile(zip) == original);
  EXPECT_EQ(CountNamesWith(dir.Path(), ".qb-bak-"), 1);
  EXPECT_EQ(CountNamesWith(dir.Path(), ".qb-tmp-"), 0);
}

// Another file took the archive's name after the backup was made, and the
// final move is refused: the original is put back only from the backup, and
// when that fails too the run says that it failed and where the original is.
TEST_F(ReplaceFaults, RefusedMoveOverAReplacedTargetReportsTheFailedRestore) {
  const std::string go = dir / "go";
  ArcRun run;
  std::atomic<bool> ended{false};
  // The third look at the read-only flag follows the backup.
  std::thread engine([&] {
    run = RunWithPlan({"delete", "--in", zip, "--only", "f3.txt"}, "readonly:3:await=" + go + ",move:1,move:2");
    ended = true;
  });
  while (!ended && CountNamesWith(dir.Path(), ".qb-bak-") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const bool reached = !ended;
  WriteFile(dir / "other", "another program's file");
  std::filesystem::rename(dir / "other", zip);
  WriteFile(go, "");
  engine.join();
  ASSERT_TRUE(reached) << run.out;
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_TRUE(StartsWith(run.LastOutLine(), "{\"op\":\"error\",\"msg\":\"최종 교체 실패 — 원본 복구 실패! 보관본이 여기 있습니다: "))
      << run.out;
  EXPECT_NE(run.LastOutLine().find(".qb-bak-"), std::string::npos);
  EXPECT_EQ(ReadFile(zip), "another program's file");
  int backups = 0;
  for (const auto& item : std::filesystem::directory_iterator(dir.Path())) {
    if (item.path().filename().string().find(".qb-bak-") == std::string::npos) continue;
    ++backups;
    EXPECT_TRUE(ReadFile(item.path().string()) == original);
  }
  EXPECT_EQ(backups, 1);
  std::filesystem::remove(go);
}

#ifdef _WIN32
// Another program's handle on the archive that does not share deletion, as
// viewers and virus scanners hold one.
std::unique_ptr<void, decltype(&CloseHandle)> HoldAsAViewer(const std::string& archive) {
  return {CreateFileW(std::filesystem::path(archive).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL, nullptr),
          &CloseHandle};
}

// Held by another program when the edit begins, the archive would refuse the
// final move: the edit is refused at once, with nothing made beside it.
// Held only once the edit has passed that look (fault step "stamp" waits
// while the test opens it), the refused move leaves the archive as it was
// and the run says so; the backup, a second name of the held file, goes
// once the program lets go, and the run says where it is.
TEST_F(ReplaceFaults, ArchiveHeldByAnotherProgramIsLeftAsItWas) {
  const std::string tar = dir / "a.tar";
  const std::string sevenZip = dir / "a.7z";
  ASSERT_EQ(RunKo({"add", "--format", "tar", "--out", tar, "--base", dir / "src", dir / "src"}).exitCode, 0);
  ASSERT_EQ(RunKo({"add", "--format", "7z", "--out", sevenZip, "--base", dir / "src", dir / "src"}).exitCode, 0);
  WriteFile(dir / "new.txt", "new");
  const std::string go = dir / "go";
  for (const bool heldFirst : {true, false}) {
    for (const auto& [archive, format] : {std::pair{zip, "zip"}, {tar, "tar"}, {sevenZip, "7z"}}) {
      for (const bool append : {false, true}) {
        SCOPED_TRACE(archive + (append ? " append" : " delete") + (heldFirst ? ", held first" : ", held later"));
        const std::string before = ReadFile(archive);
        const std::vector<std::string> args =
            append ? std::vector<std::string>{"add", "--format", format, "--out", archive, "--append", archive,
                                              dir / "new.txt"}
                   : std::vector<std::string>{"delete", "--in", archive, "--only", "f3.txt"};
        ArcRun run;
        if (heldFirst) {
          const auto viewer = HoldAsAViewer(archive);
          ASSERT_NE(viewer.get(), INVALID_HANDLE_VALUE);
          run = RunKo(args);
        } else {
          std::filesystem::remove(go);
          ArcRunOptions options;
          options.env = {{"QB_ARC_TEST_FAIL", "stamp:1:await=" + go}};
          std::atomic<bool> ended{false};
          std::thread edit([&] {
            run = RunKo(args, options);
            ended = true;
          });
          while (!ended && CountNamesWith(dir.Path(), ".qb-tmp-") == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          {
            const auto viewer = HoldAsAViewer(archive);
            EXPECT_NE(viewer.get(), INVALID_HANDLE_VALUE);
            WriteFile(go, "go");
            edit.join();
          }
        }
        EXPECT_EQ(run.exitCode, 1) << run.out;
        EXPECT_TRUE(ReadFile(archive) == before);
        EXPECT_EQ(CountNamesWith(dir.Path(), ".qb-tmp-"), 0);
        if (heldFirst) {
          EXPECT_TRUE(StartsWith(run.LastOutLine(), "{\"op\":\"error\",\"msg\":\"원본을 보관하지 못했습니다(원본 유지): "))
              << run.out;
          EXPECT_EQ(run.out.find("write temporary="), std::string::npos) << run.out;
          EXPECT_EQ(CountNamesWith(dir.Path(), ".qb-bak-"), 0);
          continue;
        }
        EXPECT_TRUE(StartsWith(run.LastOutLine(), "{\"op\":\"error\",\"msg\":\"최종 교체 실패 — 원본 복구 완료 (")) << run.out;
        if (CountNamesWith(dir.Path(), ".qb-bak-") > 0) {
          EXPECT_NE(run.err.find("[warn] 보관본을 지우지 못했습니다(직접 지워 주십시오): " + archive + ".qb-bak-"),
                    std::string::npos)
              << run.err;
          for (const auto& item : std::filesystem::directory_iterator(dir.Path()))
            if (item.path().filename().string().find(".qb-bak-") != std::string::npos) std::filesystem::remove(item.path());
        }
      }
    }
  }
}
#endif

#ifndef _WIN32
// A file another user makes under the backup's name after the run looked
// for one, and before the run made its backup, is theirs: the run refuses
// and leaves it. The run is held at its backup (fault step "link", await)
// once it has given the temporary the archive's permissions, which the
// test waits to see.
TEST_F(ReplaceFaults, AFileMadeUnderTheBackupsNameMeanwhileIsLeftAlone) {
  namespace fs = std::filesystem;
  fs::permissions(zip, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  original = ReadFile(zip);
  const std::string go = dir / "go";
  ArcRun run;
  std::thread edit([&] { run = RunWithPlan({"delete", "--in", zip, "--only", "f3.txt"}, "link:1:await=" + go); });
  std::string planted;
  for (int waited = 0; planted.empty() && waited < 60000; waited += 5) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (const auto& item : fs::directory_iterator(dir.Path())) {
      const std::string name = item.path().filename().string();
      const std::size_t at = name.find(".qb-tmp-");
      if (at == std::string::npos || (fs::status(item.path()).permissions() & fs::perms::group_read) == fs::perms::none)
        continue;
      planted = zip + ".qb-bak-" + name.substr(at + 8);
      WriteFile(planted, "someone else's");
      WriteFile(go, "go");
    }
  }
  edit.join();
  ASSERT_FALSE(planted.empty()) << run.out;
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_TRUE(StartsWith(run.LastOutLine(), "{\"op\":\"error\",\"msg\":\"앞선 작업의 보관본이 남아 있습니다(원본 유지)"))
      << run.out;
  EXPECT_EQ(ReadFile(planted), "someone else's");
  EXPECT_TRUE(ReadFile(zip) == original);
  EXPECT_EQ(CountNamesWith(dir.Path(), ".qb-tmp-"), 0);
}
#endif

TEST_F(ReplaceFaults, AppendAndCreateFailures) {
  WriteFile(dir / "new.txt", "new");
  struct Case {
    std::vector<std::string> args;
    const char* plan;
    int exitCode;
    const char* message;
  } cases[] = {
      {{"add", "--out", zip, "--append", zip, dir / "new.txt"}, "move:1", 1, "최종 교체 실패 — 원본 복구 완료 ("},
      {{"add", "--out", zip, "--append", zip, dir / "new.txt"}, "move:1,move:2", 1, "최종 교체 실패 — 원본 복구 완료 ("},
      {{"add", "--out", zip, "--append", zip, dir / "new.txt"}, "damage:1", 1, "만든 파일"},
      {{"add", "--out", zip, "--append", zip, dir / "new.txt"}, "replaceable:1", 1, "원본을 보관하지 못했습니다(원본 유지): "},
      {{"add", "--out", zip, "--append", zip, dir / "new.txt"}, "move:1:interrupt", 130, nullptr},
      {{"add", "--out", zip, dir / "new.txt"}, "move:1", 1, "최종 이름변경 실패(원본 유지): "},
      {{"add", "--out", zip, dir / "new.txt"}, "write:1", 1, "디스크가 가득 찼습니다 — "},
      {{"add", "--out", zip, "--append", zip, dir / "new.txt"}, "alloc:1", 1, "메모리가 모자라 작업을 끝내지 못했습니다"},
      {{"add", "--format", "7z", "--out", zip, dir / "new.txt"}, "write:1:interrupt", 130, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.args[2]) + " " + c.plan);
    WriteFile(zip, original);
    ArcRun run = RunWithPlan(c.args, c.plan);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    if (c.message) {
      EXPECT_TRUE(StartsWith(run.LastOutLine(), std::string("{\"op\":\"error\",\"msg\":\"") + c.message)) << run.out;
    }
    EXPECT_TRUE(ReadFile(zip) == original);
    ExpectClean();
  }
}

// The mark of the web of the archive being rewritten is carried over to the
// new one (natively the stream is the test hook's plain file; it is written
// anew once the replacement has taken the archive's name).
TEST_F(ReplaceFaults, MarkOfTheWebIsCarriedOver) {
  const std::string zone = zip + ":Zone.Identifier";
  const std::string mark = "[ZoneTransfer]\r\nZoneId=3\r\n";
  WriteFile(zone, mark);
  std::filesystem::last_write_time(zone, std::filesystem::last_write_time(zone) - std::chrono::hours(48));
  const auto before = std::filesystem::last_write_time(zone);
  ArcRunOptions options;
  options.env = {{"QB_ARC_TEST_ZONE", "1"}};
  ArcRun run = RunKo({"delete", "--in", zip, "--only", "f3.txt"}, options);
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(ReadFile(zone), mark);
  EXPECT_GT(std::filesystem::last_write_time(zone), before);
  std::filesystem::remove(zone);
}

// A ZIP large enough that its read-back runs several readers at once.
class LargeZipReadBack : public testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < kFiles; ++i) WriteFile(dir / ("src/big" + std::to_string(i) + ".bin"), RandomBytes(1 << 20, i));
    zip = dir / "large.zip";
    ASSERT_EQ(RunKo({"add", "--level", "1", "--out", zip, "--base", dir / "src", dir / "src"}).exitCode, 0);
  }
  void ExpectClean() {
    EXPECT_EQ(CountNamesWith(dir.Path(), ".qb-tmp-"), 0);
    EXPECT_EQ(CountNamesWith(dir.Path(), ".qb-bak-"), 0);
  }
  static constexpr int kFiles = 24;
  ScratchDir dir;
  std::string zip;
};

// A kept entry is damaged in the source: the copy carries the damage over
// unchanged, the read-back finds it, and the source stays as it was.
TEST_F(LargeZipReadBack, DamagedKeptEntryIsFoundAndNothingIsReplaced) {
  ASSERT_TRUE(DamageZipEntry(zip, "big17.bin", 5000));
  const std::string damaged = ReadFile(zip);
  const std::vector<std::string> edits[] = {
      {"delete", "--in", zip, "--only", "big3.bin"},
      {"rename", "--in", zip, "--from", "big3.bin", "--to", "small3.bin"},
  };
  for (const std::vector<std::string>& args : edits) {
    SCOPED_TRACE(args[0]);
    ArcRun run = RunKo(args);
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_TRUE(StartsWith(run.LastOutLine(), "{\"op\":\"error\",\"msg\":\"만든 파일이 손상되었습니다: ")) << run.out;
    EXPECT_TRUE(ReadFile(zip) == damaged) << "the archive changed";
    ExpectClean();
  }
}

// Memory runs out in one of the readers: every reader stops, the run ends
// with the out-of-memory line, and the source stays as it was.
TEST_F(LargeZipReadBack, MemoryRunningOutInAReaderLeavesTheSource) {
  const std::string original = ReadFile(zip);
  ArcRunOptions options;
  // The copy counts one hit per kept entry; the ones after it are claims of
  // the read-back.
  options.env = {{"QB_ARC_TEST_FAIL", "alloc:" + std::to_string(kFiles - 1 + 6)}};
  ArcRun run = RunKo({"delete", "--in", zip, "--only", "big3.bin"}, options);
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_TRUE(StartsWith(run.LastOutLine(), "{\"op\":\"error\",\"msg\":\"메모리가 모자라 작업을 끝내지 못했습니다")) << run.out;
  EXPECT_TRUE(ReadFile(zip) == original) << "the archive changed";
  ExpectClean();
}

#ifndef _WIN32

// A child engine whose standard output is read line by line while it runs.
class LiveRun {
 public:
  explicit LiveRun(const std::vector<std::string>& args) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 1);
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 2);
      close(fds[0]);
      std::vector<char*> argv;
      const std::string exe = ArcEnginePath();
      argv.push_back(const_cast<char*>(exe.c_str()));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(exe.c_str(), argv.data());
      _exit(127);
    }
    close(fds[1]);
    out_ = fdopen(fds[0], "r");
  }
  ~LiveRun() {
    if (out_) std::fclose(out_);
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Reads lines until one holds `text`; false at the end of the output.
  bool WaitForLine(const std::string& text) {
    char* line = nullptr;
    std::size_t size = 0;
    bool found = false;
    while (getline(&line, &size, out_) > 0)
      if (std::string(line).find(text) != std::string::npos) {
        found = true;
        break;
      }
    std::free(line);
    return found;
  }
  void Signal(int signal) { kill(pid_, signal); }
  // Exit code, or 128 + the signal that ended it.
  int Wait() {
    char buffer[4096];
    while (std::fread(buffer, 1, sizeof buffer, out_) > 0) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  bool waited_ = false;
};

class LargeArchive : public testing::Test {
 protected:
  void SetUp() override {
    // Enough data that the copy and the read-back take a while.
    for (int i = 0; i < 48; ++i) WriteFile(dir / ("src/big" + std::to_string(i) + ".bin"), RandomBytes(1 << 20, i));
    zip = dir / "large.zip";
    ASSERT_EQ(RunKo({"add", "--level", "1", "--out", zip, "--base", dir / "src", dir / "src"}).exitCode, 0);
    original = ReadFile(zip);
  }
  ScratchDir dir;
  std::string zip;
  std::string original;
};

// The source is touched after the first pass: the result is thrown away.
TEST_F(LargeArchive, SourceChangedBetweenThePasses) {
  LiveRun run({"delete", "--in", zip, "--only", "big7.bin"});
  ASSERT_TRUE(run.WaitForLine("\"phase\":\"delete\""));
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, zip.c_str(), times, 0), 0);
  EXPECT_EQ(run.Wait(), 1);
  EXPECT_TRUE(ReadFile(zip) == original);
  EXPECT_EQ(CountNamesWith(dir.Path(), ".qb-tmp-"), 0);
}

TEST_F(LargeArchive, InterruptEndsWith130AndLeavesNothing) {
  LiveRun run({"delete", "--in", zip, "--only", "big7.bin"});
  ASSERT_TRUE(run.WaitForLine("\"phase\":\"delete\""));
  run.Signal(SIGINT);
  EXPECT_EQ(run.Wait(), 130);
  EXPECT_TRUE(ReadFile(zip) == original);
  EXPECT_EQ(CountNamesWith(dir.Path(), ".qb-tmp-"), 0);
  EXPECT_EQ(CountNamesWith(dir.Path(), ".qb-bak-"), 0);
}

// Killed outright at arbitrary moments, the run may leave its temporary, but
// the archive's own name always holds a complete archive, old or new.
TEST_F(LargeArchive, KilledAnywhereLeavesACompleteArchive) {
  std::mt19937 rng(20261219);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    WriteFile(zip, original);
    LiveRun run({"delete", "--in", zip, "--only", "big7.bin"});
    ASSERT_TRUE(run.WaitForLine("\"phase\":\"delete\""));
    usleep(static_cast<useconds_t>(rng() % 1500000));
    run.Signal(SIGKILL);
    run.Wait();
    EXPECT_TRUE(Shell("7zz t " + Quote(zip))) << "incomplete archive at the target's name";
    for (const auto& item : std::filesystem::directory_iterator(dir.Path()))
      if (item.path().filename().string().find(".qb-") != std::string::npos) std::filesystem::remove(item.path());
  }
}

#endif  // _WIN32

}  // namespace
