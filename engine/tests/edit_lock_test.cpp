// Two edits of one archive at once, as two real engine runs: the first is
// held just before its replacement (fault step "stamp", await) while the
// second starts. The second waits for the first and makes its change on the
// first's result, or, when the first holds the archive too long, gives up
// with nothing written; a holder that is killed holds nothing.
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
  std::string Fresh(const std::string& format) {
    const std::string archive = dir / ("t." + format);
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
  void ExpectNothingLeft() {
    for (const char* marker : {".qb-tmp-", ".qb-bak-", ".qb-lock"}) EXPECT_FALSE(Left(marker)) << marker;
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
  std::vector<Second> Seconds(const std::string& archive) {
    return {
        {"rename",
         {"rename", "--in", archive, "--from", "f20.txt", "--to", "g20.txt"},
         "작업하는 동안 원본이 바뀌었습니다(원본 유지) — 다시 시도해 주십시오.",
         [](const std::set<std::string>& names) { return names.count("g20.txt") == 1 && names.count("f20.txt") == 0; }},
        {"append",
         {"add", "--format", std::filesystem::path(archive).extension().string().substr(1), "--out", archive, "--append",
          archive, "--base", dir / "more", dir / "more/new.txt"},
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
    Release();
    const ArcRun& one = first.Wait();
    const ArcRun& two = waiting.Wait();
    EXPECT_EQ(one.exitCode, 0) << one.out << one.err;
    EXPECT_EQ(two.exitCode, 0) << two.out << two.err;
    const std::set<std::string> names = Names(archive);
    EXPECT_TRUE(FirstMade(names));
    EXPECT_TRUE(second.made(names));
  });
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
