// RunEngine against the fake engine (fake_arc.cpp): what the child receives,
// how its output comes back, cancelling, and the refusals.
#include "desktop/jobs/engine_runner.h"

#include "desktop/jobs/engine_run_steps.h"
#include "desktop/jobs/utf8.h"
#include "desktop/tests/engine_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace qbzip {
namespace {

using Args = std::vector<std::wstring>;

// What --fake-echo reported.
struct Echo {
  std::string commandLine;
  std::vector<std::string> args;
  // True when the report had a "msg" key at all, which tells an empty standard input from one that
  // was not reported.
  bool hasStdin = false;
  std::string stdinText;
  bool hasLang = false;
  std::string lang;
};

struct FakeRun {
  EngineResult result;
  Echo echo;
  std::vector<ArcEvent> events;
};

// Runs the fake engine to its end and gathers what it reported. The sink sorts the "fake" events
// into the echo by phase and also keeps each event in arrival order, so a test can look at either
// view. Cancel, start options and input are passed on unchanged.
FakeRun RunFake(const Args& args, const EngineCancelTest& cancel = {},
                const EngineStartOptions& options = EngineStartOptions{}, const std::string& input = {}) {
  FakeRun run;
  auto sink = [&run](const ArcEvent& e) {
    if (e.op == "fake" && e.phase == "cmdline") run.echo.commandLine = e.msg;
    // One event comes for each argument, so the order of arrival is the order on the child's
    // command line.
    if (e.op == "fake" && e.phase == "arg") run.echo.args.push_back(e.msg);
    if (e.op == "fake" && e.phase == "stdin") {
      // The raw line is searched because an empty e.msg alone would not show whether the key was
      // there.
      run.echo.hasStdin = e.line.find("\"msg\"") != std::string::npos;
      run.echo.stdinText = e.msg;
    }
    if (e.op == "fake" && e.phase == "lang") {
      run.echo.hasLang = e.line.find("\"msg\"") != std::string::npos;
      run.echo.lang = e.msg;
    }
    run.events.push_back(e);
  };
  run.result = RunEngineWith(testing::FakeEnginePath(), args, sink, cancel, options, input);
  return run;
}

// Turns the wide arguments into the narrow form in which the child echoes them, so both sides can
// be compared.
std::vector<std::string> Narrowed(const Args& args) {
  std::vector<std::string> out;
  for (const std::wstring& a : args) out.push_back(testing::Narrow(a));
  return out;
}

class EngineRunner : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to start an
  // empty path.
  void SetUp() override { ASSERT_FALSE(testing::FakeEnginePath().empty()) << "QB_FAKE_ARC is not set"; }
};

TEST_F(EngineRunner, ArgumentsArriveIntact) {
  // Each value stresses one quoting rule: blanks, embedded quotes, trailing backslashes with and
  // without quotes around them, backslashes before a quote, and the empty argument, which would
  // vanish if it were not quoted.
  const Args args = {L"--fake-echo", L"plain", L"with space", L"tab\there", L"say \"hi\"", L"C:\\dir\\",
                     L"C:\\dir with space\\", L"a\\\\\"b", L"", L"\ud55c\uae00 \ud30c\uc77c.zip", L"\\\\server\\share"};
  for (bool handleList : {true, false}) {
    // The start without a handle list (the fallback) is forced here, since
    // Wine may not enforce the list anyway.
    FakeRun run = RunFake(args, {}, EngineStartOptions{handleList});
    ASSERT_TRUE(run.result.ok) << run.result.error;
    EXPECT_EQ(run.result.exitCode, 0);
    EXPECT_NE(run.result.processId, 0u);
    EXPECT_EQ(run.echo.args, Narrowed(args)) << "handle list " << handleList;
    // The child may report a standard input that is merely empty; only text on it is wrong here.
    EXPECT_FALSE(run.echo.hasStdin && !run.echo.stdinText.empty()) << "no password, nothing on standard input";
  }
}

TEST_F(EngineRunner, PasswordOnlyOnStandardInput) {
  const std::wstring secret = L"s3cr\u00e9t \"pw\"";
  FakeRun run = RunFake({L"--fake-echo", L"list", L"--password", secret, L"--in", L"a.zip"});
  ASSERT_TRUE(run.result.ok) << run.result.error;
  // The option and its value shrink to one argument in the same place, and the arguments after it
  // keep their order.
  EXPECT_EQ(run.echo.args, (std::vector<std::string>{"--fake-echo", "list", "--password-stdin", "--in", "a.zip"}));
  // Only the plain start of the secret is searched for: its quotes would be escaped on a command
  // line, so a search for the whole text could miss a leak.
  EXPECT_EQ(run.echo.commandLine.find("s3cr"), std::string::npos) << run.echo.commandLine;
  EXPECT_TRUE(run.echo.hasStdin);
  EXPECT_EQ(run.echo.stdinText, testing::Narrow(secret) + "\n");
}

TEST_F(EngineRunner, InputFollowsThePasswordLineOnStandardInput) {
  struct Case {
    const char* what;
    Args args;
    std::string input;
    std::string stdinText;  // as the child read it
  };
  const std::string big(4 << 20, 'n');  // more than any pipe holds
  // The lengths are given because a plain literal would stop at its first NUL. "a.txt" and "docs"
  // with their NULs are 6 + 5 = 11 bytes, and "pw" with its line feed makes 14.
  const Case cases[] = {
      {"names after the password", {L"--fake-echo", L"delete", L"--password", L"pw", L"--only-stdin"},
       std::string("a.txt\0docs\0", 11), std::string("pw\na.txt\0docs\0", 14)},
      {"names alone", {L"--fake-echo", L"delete", L"--only-stdin"}, std::string("x\0", 2), std::string("x\0", 2)},
      {"more than the pipe holds", {L"--fake-echo", L"delete", L"--password", L"pw", L"--only-stdin"}, big,
       "pw\n" + big},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRun run = RunFake(c.args, {}, EngineStartOptions{}, c.input);
    ASSERT_TRUE(run.result.ok) << run.result.error;
    ASSERT_TRUE(run.echo.hasStdin);
    EXPECT_EQ(run.echo.stdinText.size(), c.stdinText.size());
    // Compared as a bool so that a mismatch does not print megabytes of text; the size check above
    // gives the useful hint.
    EXPECT_TRUE(run.echo.stdinText == c.stdinText);
  }
}

TEST_F(EngineRunner, ChildThatNeverReadsItsInputCanStillBeCancelled) {
  // Fed from the caller's thread, an input larger than the pipe would keep
  // it in the write until the child ends: no event, no cancel meanwhile.
  const std::string big(8 << 20, 'n');
  for (bool handleList : {true, false}) {
    SCOPED_TRACE(handleList ? "handle list" : "plain inheritance");
    // The sink sets these flags and the cancel test reads the first one. The cancel therefore
    // comes only after the child has said it is waiting, with its input still unread.
    bool waiting = false, woke = false;
    const EngineResult result = RunEngineWith(
        testing::FakeEnginePath(), {L"delete", L"--password", L"pw", L"--only-stdin", L"--fake-wait"},
        [&](const ArcEvent& e) {
          waiting = waiting || (e.op == "fake" && e.phase == "waiting");
          woke = woke || (e.op == "fake" && e.phase == "woke");
        },
        [&waiting] { return waiting; }, EngineStartOptions{handleList}, big);
    EXPECT_TRUE(waiting);
    // The child reports "woke" when its wait runs out, so this event would mean that the run sat
    // blocked until then.
    EXPECT_FALSE(woke) << "the cancel came only once the child had ended by itself";
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "취소했습니다");
  }
}

// Covers both refusals, a line break in the password and a second password. "--fake-echo" fills
// the subcommand's place, so "--password" stands where an option is expected.
TEST_F(EngineRunner, PasswordThatCannotLeaveTheCommandLineStartsNothing) {
  for (const Args& args : {Args{L"--fake-echo", L"--password", L"a\nb"},
                           Args{L"--fake-echo", L"--password", L"a", L"--password", L"b"}}) {
    FakeRun run = RunFake(args);
    EXPECT_FALSE(run.result.ok);
    // Exit code -1, process id 0 and no events together show that the refusal came before any
    // child was started.
    EXPECT_EQ(run.result.exitCode, -1);
    EXPECT_EQ(run.result.processId, 0u);
    EXPECT_TRUE(run.events.empty());
    EXPECT_FALSE(run.result.error.empty());
  }
}

TEST_F(EngineRunner, ChildInheritsTheLanguageOfTheProgram) {
  // The desktop writes its language choice into QB_LANG at start-up; the
  // engine it starts must see that, not what the user's shell had.
#ifdef _WIN32
  SetEnvironmentVariableW(L"QB_LANG", L"fr");
#else
  setenv("QB_LANG", "fr", 1);
#endif
  FakeRun run = RunFake({L"--fake-echo"});
  // Checked apart from the value, so a variable that never arrived is told from one that arrived
  // with the wrong text.
  EXPECT_TRUE(run.echo.hasLang);
  EXPECT_EQ(run.echo.lang, "fr");
}

// The child writes heavily to standard output and standard error. A runner that drained one pipe
// to its end before the other would leave the child stuck on the full one, and this test would
// hang.
TEST_F(EngineRunner, FloodOnBothPipesComesBackWholeAndInOrder) {
  constexpr int kLines = 30000;
  FakeRun run = RunFake({L"--fake-flood", std::to_wstring(kLines)});
  ASSERT_TRUE(run.result.ok) << run.result.error;
  // One event for each flood line, plus the done line at the end.
  ASSERT_EQ(run.events.size(), static_cast<std::size_t>(kLines + 1));
  for (int k = 0; k < kLines; ++k) {
    // The child counts from 1, so event 0 is "f/1" with size 1.
    ASSERT_EQ(run.events[k].name, "f/" + std::to_string(k + 1));
    ASSERT_EQ(run.events[k].size, k + 1);
  }
  EXPECT_EQ(run.events.back().op, "done");
  ASSERT_EQ(run.result.warnings.size(), static_cast<std::size_t>(kLines));
  EXPECT_EQ(run.result.warnings.front(), "[warn] flood 1");
  EXPECT_EQ(run.result.warnings.back(), "[warn] flood " + std::to_string(kLines));
}

// Runs the outcome rules through real processes, so exit code, output and standard error come from
// a child and not from values set by hand. An error text does not by itself mean failure: with
// exit code 0 and a done line the run is ok and the text stays.
TEST_F(EngineRunner, OutcomeOfRealChildren) {
  struct Case {
    Args args;
    bool ok;
    // Passed through as the child gave it, even where the run fails: without the done line a code
    // of 0 goes with ok being false.
    std::int32_t exitCode;
    std::string error;
  } cases[] = {
      {{L"--fake-out", L"{\"op\":\"error\",\"msg\":\"bad \\\"x\\\"\"}", L"--fake-exit", L"1"}, false, 1, "bad \"x\""},
      {{L"--fake-out", L"{\"op\":\"error\",\"msg\":\"kept\"}"}, true, 0, "kept"},
      {{L"--fake-err", L"  plain trouble  ", L"--fake-exit", L"2"}, false, 2, "plain trouble"},
      {{L"--fake-exit", L"3"}, false, 3, "종료코드 3"},
      {{L"--fake-out", L"{\"op\":\"error\",\"msg\":\"no line feed\"}", L"--fake-exit", L"0"}, true, 0, "no line feed"},
      // Exit code 0 without the done line, as Wine reports an engine killed
      // part way: never a success.
      {{L"--fake-out", L"{\"op\":\"progress\",\"i\":7,\"n\":20}", L"--fake-no-done"}, false, 0,
       "엔진이 작업을 끝내지 못하고 멈췄습니다."},
      {{L"--fake-out", L"{\"op\":\"error\",\"msg\":\"half\"}", L"--fake-no-done"}, false, 0, "half"},
      {{L"--fake-out", L"{\"op\":\"done\",\"ok\":false}", L"--fake-no-done"}, false, 0,
       "엔진이 작업을 끝내지 못하고 멈췄습니다."},
      {{L"encprobe", L"--fake-out", L"{\"op\":\"encprobe\"}", L"--fake-no-done"}, true, 0, ""},
  };
  for (const Case& c : cases) {
    FakeRun run = RunFake(c.args);
    EXPECT_EQ(run.result.ok, c.ok) << c.error;
    EXPECT_EQ(run.result.exitCode, c.exitCode) << c.error;
    EXPECT_EQ(run.result.error, c.error);
  }
#ifdef _WIN32
  // A crash code (0xC0000000 and above) is named in hex, as Windows names
  // it; a code above 2^31 below that reads as an unsigned number.
  FakeRun crashed = RunFake({L"--fake-exit", L"3221225477"});
  EXPECT_EQ(crashed.result.error, "엔진이 예기치 않게 멈췄습니다(코드 0xC0000005).");
  // 3000000000 is 0xB2D05E00, below the crash range. Printed from the signed field without a
  // conversion it would read -1294967296.
  FakeRun large = RunFake({L"--fake-exit", L"3000000000"});
  EXPECT_EQ(large.result.error, "종료코드 3000000000");
#endif
}

TEST_F(EngineRunner, MissingEngineStartsNothing) {
  // The folder does not exist either, so the start itself has to fail.
  EngineResult result = RunEngine(L"/no/such/folder/quorbit-arc.exe", {L"list"});
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.exitCode, -1);
  // The message carries the system's code for the failed start.
  EXPECT_TRUE(std::regex_match(result.error, std::regex("엔진을 실행하지 못했습니다\\([1-9][0-9]*\\)"))) << result.error;
}

TEST_F(EngineRunner, NamesThatLookLikeOptionsReachTheChildUnchanged) {
  // An entry named "--password" is the value of "--only": moving it to
  // standard input would make the next entry the password and shift the
  // rest ("--only payload.txt" becoming "--dest" and so on).
  const Args args = {L"--fake-echo", L"extract", L"--in",   L"a.zip", L"--dest",     L"d",           L"--only",
                     L"--password",  L"--only",  L"--dest", L"--only", L"payload.txt", L"--password", L"pw",
                     L"--only",      L"--lang"};
  FakeRun run = RunFake(args);
  ASSERT_TRUE(run.result.ok) << run.result.error;
  EXPECT_EQ(run.echo.args,
            (std::vector<std::string>{"--fake-echo", "extract", "--in", "a.zip", "--dest", "d", "--only", "--password",
                                      "--only", "--dest", "--only", "payload.txt", "--password-stdin", "--only",
                                      "--lang"}));
  // The value is "pw" and not "--only", which is what a plain search for the first "--password"
  // would have taken.
  EXPECT_EQ(run.echo.stdinText, "pw\n");
}

// Each case lets the fake engine leave its files beside a real target, ends the run in one of four
// ways, and expects the folder to hold the target alone with its first content.
TEST_F(EngineRunner, EveryUnsuccessfulEndUndoesWhatTheChildLeft) {
  enum class End { Cancel, KilledExitZero, Crash, Failure };
  struct Case {
    const char* why;
    const wchar_t* subcommand;
    // The option whose value is the archive being replaced: "--out" for add, "--in" for delete and
    // rename.
    const wchar_t* option;
    // When true the child has moved the target aside, so the undo must put the backup back. When
    // false the target is still in place and the backup only has to go.
    bool takeTarget;
    End end;
  } cases[] = {
      {"add, cancelled with a backup beside the target", L"add", L"--out", false, End::Cancel},
      {"add, cancelled with the target moved aside", L"add", L"--out", true, End::Cancel},
      {"delete, cancelled", L"delete", L"--in", false, End::Cancel},
      {"rename, cancelled", L"rename", L"--in", true, End::Cancel},
      {"add, killed: exit code 0 and no done line", L"add", L"--out", true, End::KilledExitZero},
      {"delete, killed", L"delete", L"--in", false, End::KilledExitZero},
      {"rename, crashed", L"rename", L"--in", true, End::Crash},
      {"add, crashed with a backup beside the target", L"add", L"--out", false, End::Crash},
      {"delete, failed", L"delete", L"--in", true, End::Failure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    testing::ScratchFolder dir;
    const std::wstring target = dir.Wide(L"\ud55c\uae00 archive.zip");
    testing::WriteFile(testing::FsPath(target), "the archive");
    Args args = {c.subcommand, c.option, target, L"--fake-leave-add"};
    if (c.takeTarget) args.push_back(L"--fake-take-target");
    // Keeps the child alive after it has left its files, so the cancel has a running process to
    // end.
    if (c.end == End::Cancel) args.push_back(L"--fake-wait");
    // The run then ends with exit code 0, and only the absent done line tells that it failed.
    if (c.end == End::KilledExitZero) args.push_back(L"--fake-no-done");
    if (c.end == End::Crash) args.insert(args.end(), {L"--fake-exit", L"3221225477"});
    if (c.end == End::Failure) args.insert(args.end(), {L"--fake-exit", L"1"});

    // Shared by the two callbacks: the sink raises the first flag, and the cancel test uses the
    // second to answer true a single time.
    bool waiting = false, answered = false;
    FakeRun run;
    run.result = RunEngine(
        testing::FakeEnginePath(), args, [&](const ArcEvent& e) { waiting = waiting || e.phase == "waiting"; },
        [&] {
          // True once, when the child has left its names; the false answers
          // after it must not undo the cancel.
          if (!waiting || answered) return false;
          answered = true;
          return true;
        });
    EXPECT_FALSE(run.result.ok);
    if (c.end == End::Cancel) {
      // A cancelled run reports 1, whatever point the child had reached.
      EXPECT_EQ(run.result.exitCode, 1);
      EXPECT_EQ(run.result.error, "취소했습니다");
    }
    // The undo accepts only names that carry this process id, so without it the leftovers would
    // stay.
    EXPECT_NE(run.result.processId, 0u);
    EXPECT_EQ(dir.Names(), std::vector<std::wstring>{L"\ud55c\uae00 archive.zip"});
    // The name alone would not show whether the undo kept the right file; the content does.
    EXPECT_EQ(testing::ReadFile(testing::FsPath(target)), "the archive");
  }
}

TEST_F(EngineRunner, SuccessfulRunKeepsWhatTheEngineLeft) {
  // A finished engine has done its own rollback; what is left is not the
  // runner's to judge.
  testing::ScratchFolder dir;
  const std::wstring target = dir.Wide(L"a.zip");
  testing::WriteFile(testing::FsPath(target), "x");
  EngineResult result = RunEngine(testing::FakeEnginePath(), {L"add", L"--out", target, L"--fake-leave-add"});
  EXPECT_TRUE(result.ok) << result.error;
  // The archive and the two files the child left beside it.
  EXPECT_EQ(dir.Names().size(), 3u);
}

// The real engine, held before its replacement while a file of the user's
// is made under its backup's name, refuses the edit because of that file:
// the runner leaves it, and everything else, as it was.
TEST_F(EngineRunner, AUsersFileUnderTheBackupsNameOutlivesTheEnginesRefusal) {
  const std::wstring engine = testing::RealEnginePath();
  ASSERT_FALSE(engine.empty()) << "QB_ARC_EXE is not set";
  testing::ScratchFolder dir;
  testing::WriteFile(dir.Path() / "a.txt", "a");
  testing::WriteFile(dir.Path() / "b.txt", "b");
  const std::wstring archive = dir.Wide(L"t.zip");
  // Made with the real engine before the hold is set up, so this run goes through without waiting.
  // Two entries leave the archive one file after the delete.
  ASSERT_TRUE(RunEngine(engine, {L"add", L"--out", archive, L"--base", testing::WideOf(dir.Path()), dir.Wide(L"a.txt"),
                                 dir.Wide(L"b.txt")})
                  .ok);
  // Kept whole, so that any change to the archive shows in the comparison at the end.
  const std::string before = testing::ReadFile(testing::FsPath(archive));
  const std::wstring go = dir.Wide(L"go");
#ifdef _WIN32
  // The child inherits this variable, so it has to be set before the run starts. The path in it is
  // the file whose appearance lets the engine go on.
  SetEnvironmentVariableW(L"QB_ARC_TEST_FAIL", (L"stamp:1:await=" + go).c_str());
#else
  setenv("QB_ARC_TEST_FAIL", ("stamp:1:await=" + testing::FsPath(go).string()).c_str(), 1);
#endif
  std::wstring backup;
  const EngineResult result =
      RunEngine(engine, {L"delete", L"--in", archive, L"--only", L"a.txt"}, [&](const ArcEvent& e) {
        constexpr std::string_view kTemporary = "write temporary=";
        // Acts on the first message that names a temporary and ignores the rest: rfind with
        // position 0 tests for a prefix, and a filled backup name marks the work as done.
        if (e.op != "info" || e.msg.rfind(kTemporary, 0) != 0 || !backup.empty()) return;
        // The 8 is the length of ".qb-tmp-". A name ending in ".qb-tmp-4242" gives "4242", and the
        // backup becomes "t.zip.qb-bak-4242". The last match is taken, since a folder in the path
        // could hold the same text.
        const std::size_t pid = e.msg.rfind(".qb-tmp-") + 8;
        backup = archive + L".qb-bak-" + FromUtf8(e.msg.substr(pid));
        // The user's file has to exist before "go" does; in the other order the engine could pass
        // its check for the backup name first.
        testing::WriteFile(testing::FsPath(backup), "the user's");
        testing::WriteFile(testing::FsPath(go), "go");
      });
#ifdef _WIN32
  // Cleared before the first assertion, because a failed ASSERT leaves the test at once and later
  // children would inherit the hold.
  SetEnvironmentVariableW(L"QB_ARC_TEST_FAIL", nullptr);
#else
  unsetenv("QB_ARC_TEST_FAIL");
#endif
  // Without a name the sink wrote neither file, and the checks below would prove nothing.
  ASSERT_FALSE(backup.empty()) << "the engine named no temporary";
  EXPECT_FALSE(result.ok);
  // An error line means the engine has already done its own rollback, which is why the runner must
  // not undo anything after it.
  EXPECT_TRUE(result.errorRead) << result.error;
  EXPECT_EQ(testing::ReadFile(testing::FsPath(backup)), "the user's");
  EXPECT_EQ(testing::ReadFile(testing::FsPath(archive)), before);
  const std::wstring backupName = testing::FsPath(backup).filename().wstring();
  // The backup's name depends on the process id, so the list is put together here and sorted to
  // match the order of the folder's listing.
  std::vector<std::wstring> names = {L"a.txt", L"b.txt", L"go", L"t.zip", backupName};
  std::sort(names.begin(), names.end());
  EXPECT_EQ(dir.Names(), names);
}

// The child leaves the same files as in the add cases and is cancelled the same way; only the
// subcommand differs. Extract has "--in" as well, so the undo has to go by the subcommand and not
// by the option alone.
TEST_F(EngineRunner, CancelOfOtherSubcommandsTouchesNoFiles) {
  testing::ScratchFolder dir;
  const std::wstring target = dir.Wide(L"a.zip");
  testing::WriteFile(testing::FsPath(target), "x");
  bool waiting = false;
  // The sink and the cancel test share the flag, so the cancel waits until the child has left its
  // files; an earlier one could end it before there was anything to spare.
  EngineResult result = RunEngine(
      testing::FakeEnginePath(), {L"extract", L"--in", target, L"--fake-leave-add", L"--fake-wait"},
      [&](const ArcEvent& e) { waiting = waiting || e.phase == "waiting"; }, [&] { return waiting; });
  EXPECT_EQ(result.error, "취소했습니다");
  // An extract writes no temporary archive: whatever has such a name is not
  // the runner's to judge.
  EXPECT_EQ(dir.Names().size(), 3u);
}

}  // namespace
}  // namespace qbzip
