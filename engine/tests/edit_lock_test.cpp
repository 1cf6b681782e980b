// Two edits of one archive at once, as two real engine runs: the first is
// held just before its replacement (fault step "stamp", await) while the
// second starts. The second waits for the first and makes its change on the
// first's result (on Windows also when it reaches the archive by another
// name), or, when the first holds the archive too long, gives up with
// nothing written; a holder that is killed holds nothing. A file or folder
// of the user's under the lock's name is never taken for a lock.
#include "engine/tests/run_engine.h"
#include "engine/tests/write_fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

namespace {

using namespace std::chrono_literals;

// Longer than any engine run of these small archives takes, and shorter
// than the engine's wait for a held archive (a few seconds).
constexpr auto kWhileTheSecondWaits = 1500ms;

void Kill(long pid) {
#ifdef _WIN32
  const std::unique_ptr<void, decltype(&CloseHandle)> process(
      OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)), &CloseHandle);
  ASSERT_TRUE(process != nullptr);
  ASSERT_TRUE(TerminateProcess(process.get(), 9));
#else
  ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGKILL), 0);
#endif
}

// An engine run on a thread of its own.
class EngineRun {
 public:
  EngineRun(std::vector<std::string> args, ArcRunOptions options) {
    options.onStarted = [this](long pid) { pid_ = pid; };
    thread_ = std::thread([this, args = std::move(args), options] {
      result_ = RunKo(args, options);
      ended_ = true;
    });
  }
  ~EngineRun() {
    if (thread_.joinable()) thread_.join();
  }
  bool Ended() const { return ended_; }
  long Pid() const { return pid_; }
  const ArcRun& Wait() {
    if (thread_.joinable()) thread_.join();
    return result_;
  }

 private:
  std::thread thread_;
  std::atomic<bool> ended_{false};
  std::atomic<long> pid_{0};
  ArcRun result_;
};

class TwoEdits : public testing::Test {
 protected:
  void SetUp() override {
    for (int i = 10; i < 30; ++i) WriteFile(dir / ("src/f" + std::to_string(i) + ".txt"), TextBytes(3000 + i, i));
    WriteFile(dir / "more/new.txt", "new");
  }

  // The archive of the twenty files, freshly made.
  std::string Fresh(const std::string& format, const std::string& stem = "t") {
    const std::string archive = dir / (stem + "." + format);
    std::filesystem::remove(archive);
    const ArcRun made = RunKo({"add", "--format", format, "--out", archive, "--base", dir / "src", dir / "src"});
    EXPECT_EQ(made.exitCode, 0) << made.out;
    return archive;
  }

  // The first edit, held just before it looks at the archive again and
  // replaces it.
  std::unique_ptr<EngineRun> StartHeld(const std::vector<std::string>& args) {
    std::filesystem::remove(go);
    ArcRunOptions options;
    options.env = {{"QB_ARC_TEST_FAIL", "stamp:1:await=" + go}};
    auto run = std::make_unique<EngineRun>(args, options);
    // It holds the archive from before its first read, so from the moment
    // its temporary is there.
    while (!run->Ended() && !Left(".qb-tmp-")) std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(run->Ended()) << run->Wait().out << run->Wait().err;
    return run;
  }
  void Release() { WriteFile(go, ""); }

  bool Left(const std::string& marker) { return CountNamesWith(dir.Path(), marker) > 0; }
  void ExpectNothingLeft(int usersLocks = 0) {
    for (const char* marker : {".qb-tmp-", ".qb-bak-"}) EXPECT_FALSE(Left(marker)) << marker;
    EXPECT_EQ(CountNamesWith(dir.Path(), ".qb-lock"), usersLocks);
  }

  std::set<std::string> Names(const std::string& archive) {
    bool complete = false;
    const std::set<std::string> names = ArchiveNames(archive, complete);
    EXPECT_TRUE(complete);
    return names;
  }

  struct Second {
    const char* what;
    std::vector<std::string> args;
    const char* changed;  // its refusal while the archive is held
    bool (*made)(const std::set<std::string>& names);
  };
  // Each reaches the archive by `name`, which is `archive` unless given.
  std::vector<Second> Seconds(const std::string& archive, std::string name = "") {
    if (name.empty()) name = archive;
    return {
        {"rename",
         {"rename", "--in", name, "--from", "f20.txt", "--to", "g20.txt"},
         "작업하는 동안 원본이 바뀌었습니다(원본 유지) — 다시 시도해 주십시오.",
         [](const std::set<std::string>& names) { return names.count("g20.txt") == 1 && names.count("f20.txt") == 0; }},
        {"append",
         {"add", "--format", std::filesystem::path(archive).extension().string().substr(1), "--out", name, "--append",
          name, "--base", dir / "more", dir / "more/new.txt"},
         "작업하는 동안 원본이 바뀌었습니다(아무것도 지우지 않았습니다) — 다시 시도해 주십시오.",
         [](const std::set<std::string>& names) { return names.count("new.txt") == 1; }},
    };
  }
  static std::vector<std::string> FirstEdit(const std::string& archive) {
    return {"delete", "--in", archive, "--only", "f10.txt"};
  }
  static bool FirstMade(const std::set<std::string>& names) {
    return names.count("f10.txt") == 0 && names.count("f11.txt") == 1;
  }

  // Lets the held first edit go on: both edits end done and are in the
  // archive.
  void ExpectBothLand(const std::string& archive, const Second& second, EngineRun& first, EngineRun& waiting) {
    Release();
    const ArcRun& one = first.Wait();
    const ArcRun& two = waiting.Wait();
    EXPECT_EQ(one.exitCode, 0) << one.out << one.err;
    EXPECT_EQ(two.exitCode, 0) << two.out << two.err;
    const std::set<std::string> names = Names(archive);
    EXPECT_TRUE(FirstMade(names));
    EXPECT_TRUE(second.made(names));
  }

  // For each format and second edit: a fresh archive whose first edit is
  // held, handed to `test`; nothing of either run is left afterwards.
  using HeldTest = std::function<void(const std::string& archive, const Second& second, EngineRun& first)>;
  void WithTheFirstHeld(const HeldTest& test) {
    for (const std::string format : {"zip", "tar"}) {
      for (const Second& second : Seconds(dir / ("t." + format))) {
        SCOPED_TRACE(format + ", then " + second.what);
        const std::string archive = Fresh(format);
        const std::unique_ptr<EngineRun> first = StartHeld(FirstEdit(archive));
        test(archive, second, *first);
        first->Wait();
        ExpectNothingLeft();
      }
    }
  }

  ScratchDir dir;
  const std::string go = dir / "go";
};

TEST_F(TwoEdits, TheSecondWaitsForTheFirstAndBothChangesAreKept) {
  WithTheFirstHeld([&](const std::string& archive, const Second& second, EngineRun& first) {
    EngineRun waiting(second.args, {});
    std::this_thread::sleep_for(kWhileTheSecondWaits);
    // It has not even begun to write: it waits before its first read.
    EXPECT_FALSE(waiting.Ended()) << waiting.Wait().out;
    ExpectBothLand(archive, second, first, waiting);
  });
}

#ifdef _WIN32
// Windows opens one archive by several names: its short 8.3 name, and its
// name with a trailing dot or space. Each leads to the one lock.
TEST_F(TwoEdits, TheSecondWaitsWhateverNameOfTheArchiveItIsGiven) {
  const std::string archive = dir / "longarchivename.zip";
  std::wstring shortName(MAX_PATH, L'\0');
  WriteFile(archive, "");
  const DWORD got = GetShortPathNameW(std::filesystem::path(archive).wstring().c_str(), shortName.data(), MAX_PATH);
  ASSERT_GT(got, 0u);
  shortName.resize(got);
  const std::string shortPath = std::filesystem::path(shortName).string();
  ASSERT_NE(std::filesystem::path(shortPath).filename(), std::filesystem::path(archive).filename());
  for (const std::string& other : {shortPath, archive + ".", archive + " "}) {
    for (const Second& second : Seconds(archive, other)) {
      SCOPED_TRACE(second.what + (" through \"" + other + "\""));
      Fresh("zip", "longarchivename");
      const std::unique_ptr<EngineRun> first = StartHeld(FirstEdit(archive));
      EngineRun waiting(second.args, {});
      std::this_thread::sleep_for(kWhileTheSecondWaits);
      EXPECT_FALSE(waiting.Ended()) << waiting.Wait().out;
      ExpectBothLand(archive, second, *first, waiting);
      ExpectNothingLeft();
    }
  }
}
#endif

// A file or folder the user keeps under the lock's name is not a lock of
// the engine's: it stays as it is, and on Windows, where the lock is a file
// of that name, the edit is refused at once and names it (natively the lock
// lies on the archive itself, and the edit goes through).
TEST_F(TwoEdits, WhatTheUserKeepsUnderTheLocksNameStaysAsItIs) {
  namespace fs = std::filesystem;
  const std::string lock = dir / "lk.zip.qb-lock";
  struct Kind {
    const char* what;
    std::function<void()> make;
  };
  const std::vector<Kind> kinds = {
      {"a file", [&] { WriteFile(lock, "the user's own notes"); }},
      {"a read-only file",
       [&] {
         WriteFile(lock, "the user's own notes");
         fs::permissions(lock, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                         fs::perm_options::remove);
       }},
      {"a folder", [&] { WriteFile(dir / "lk.zip.qb-lock/inside.txt", "kept"); }},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.what);
    const std::string archive = Fresh("zip", "lk");
    kind.make();
    const TreeSnapshot before = SnapshotTree(dir.Path().string());
    const fs::perms permissions = fs::status(lock).permissions();
    const ArcRun edit = RunKo(FirstEdit(archive));
#ifdef _WIN32
    EXPECT_EQ(edit.exitCode, 1) << edit.out << edit.err;
    const std::string refusal =
        "편집 잠금 자리에 이 프로그램의 것이 아닌 파일이나 폴더가 있습니다(원본 유지) — 옮기거나 이름을 바꾼 뒤 다시 "
        "시도해 주십시오: ";
    EXPECT_EQ(edit.LastOutLine().rfind("{\"op\":\"error\",\"msg\":\"" + refusal, 0), 0u) << edit.out;
    EXPECT_NE(edit.LastOutLine().find("lk.zip.qb-lock\"}"), std::string::npos) << edit.out;
    EXPECT_EQ(DescribeDifference(SnapshotTree(dir.Path().string()), before), "");
#else
    EXPECT_EQ(edit.exitCode, 0) << edit.out << edit.err;
    EXPECT_TRUE(FirstMade(Names(archive)));
#endif
    EXPECT_EQ(fs::status(lock).permissions(), permissions);
    EXPECT_EQ(ReadFile(fs::is_directory(lock) ? lock + "/inside.txt" : lock),
              fs::is_directory(lock) ? "kept" : "the user's own notes");
    ExpectNothingLeft(1);
    fs::permissions(lock, fs::perms::owner_write, fs::perm_options::add);
    fs::remove_all(lock);
  }
}

TEST_F(TwoEdits, TheSecondGivesUpWhileTheFirstHoldsTheArchiveAndWritesNothing) {
  WithTheFirstHeld([&](const std::string& archive, const Second& second, EngineRun& first) {
    const std::string before = ReadFile(archive);
    const ArcRun refused = RunKo(second.args);
    EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
    EXPECT_EQ(refused.LastOutLine(), ExpectedErrorLine(second.changed));
    EXPECT_TRUE(ReadFile(archive) == before);
    EXPECT_EQ(CountNamesWith(dir.Path(), ".qb-tmp-"), 1);  // the first's alone
    Release();
    const ArcRun& one = first.Wait();
    EXPECT_EQ(one.exitCode, 0) << one.out << one.err;
    const std::set<std::string> names = Names(archive);
    EXPECT_TRUE(FirstMade(names));
    EXPECT_FALSE(second.made(names));
  });
}

// The system drops the hold of a run that is killed (SIGKILL natively,
// TerminateProcess on Windows): the next edit goes through at once, and no
// lock is left behind.
TEST_F(TwoEdits, AKilledHolderHoldsNothing) {
  WithTheFirstHeld([&](const std::string& archive, const Second& second, EngineRun& first) {
    Kill(first.Pid());
    EXPECT_NE(first.Wait().exitCode, 0);
    for (const auto& item : std::filesystem::directory_iterator(dir.Path()))
      if (item.path().filename().string().find(".qb-tmp-") != std::string::npos) std::filesystem::remove(item.path());
    const ArcRun next = RunKo(second.args);
    EXPECT_EQ(next.exitCode, 0) << next.out << next.err;
    const std::set<std::string> names = Names(archive);
    EXPECT_FALSE(FirstMade(names));
    EXPECT_TRUE(second.made(names));
  });
}

}  // namespace
