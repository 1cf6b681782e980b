// The process-free steps of an engine run: what goes on the command line and
// on standard input, how output turns into events, warnings and the outcome,
// and the undoing of what a failed child leaves.
#include "desktop/jobs/engine_run_steps.h"

#include "desktop/jobs/argument_quoting.h"
#include "desktop/jobs/utf8.h"
#include "desktop/tests/engine_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qbzip {
namespace {

using Args = std::vector<std::wstring>;

TEST(EngineRunSteps, PasswordMovesToStandardInputOrTheRunIsRefused) {
  struct Case {
    const char* why;
    Args in;
    Args out;           // empty with a refusal
    const char* line;   // the password line
    const char* refusal;
  } cases[] = {
      {"moved", {L"list", L"--in", L"a.zip", L"--password", L"p w"}, {L"list", L"--in", L"a.zip", L"--password-stdin"},
       "p w\n", ""},
      {"Korean", {L"test", L"--password", L"\uc554\ud638"}, {L"test", L"--password-stdin"},
       "\xec\x95\x94\xed\x98\xb8\n", ""},
      {"no password", {L"list", L"--in", L"a.zip"}, {L"list", L"--in", L"a.zip"}, "", ""},
      {"no value: stays for the engine to refuse", {L"list", L"--password"}, {L"list", L"--password"}, "", ""},
      {"case matters", {L"list", L"--PASSWORD", L"x"}, {L"list", L"--PASSWORD", L"x"}, "", ""},
      // Only a "--password" in option position is the password: the engine
      // reads every option's value by position, whatever it looks like.
      {"an entry of that name", {L"extract", L"--in", L"a.zip", L"--only", L"--password", L"--only", L"payload.txt",
        L"--dest", L"d"}, {L"extract", L"--in", L"a.zip", L"--only", L"--password", L"--only", L"payload.txt",
        L"--dest", L"d"}, "", ""},
      {"an entry of that name, then the password",
       {L"extract", L"--only", L"--password", L"--password", L"pw", L"--only", L"--password"},
       {L"extract", L"--only", L"--password", L"--password-stdin", L"--only", L"--password"}, "pw\n", ""},
      {"a folder of that name inside the archive, then the password",
       {L"add", L"--out", L"a.zip", L"--prefix", L"--password", L"--password", L"pw", L"--base", L"C:\\b"},
       {L"add", L"--out", L"a.zip", L"--prefix", L"--password", L"--password-stdin", L"--base", L"C:\\b"}, "pw\n", ""},
      {"a password that looks like an option", {L"list", L"--password", L"--in", L"--in", L"a.zip"},
       {L"list", L"--password-stdin", L"--in", L"a.zip"}, "--in\n", ""},
      {"the subcommand is no option", {L"--password", L"x"}, {L"--password", L"x"}, "", ""},
      {"a rename to that name", {L"rename", L"--in", L"a.zip", L"--from", L"x", L"--to", L"--password"},
       {L"rename", L"--in", L"a.zip", L"--from", L"x", L"--to", L"--password"}, "", ""},
      {"line feed", {L"list", L"--password", L"a\nb"}, {}, "", "암호에 줄바꿈이 있어 작업을 시작하지 않았습니다."},
      {"carriage return", {L"list", L"--password", L"a\r"}, {}, "", "암호에 줄바꿈이 있어 작업을 시작하지 않았습니다."},
      {"a second one", {L"list", L"--password", L"a", L"--only", L"x", L"--password", L"b"}, {}, "",
       "암호가 두 번 주어져 작업을 시작하지 않았습니다."},
      {"a second one after a broken first", {L"list", L"--password", L"a\nb", L"--password", L"b"}, {}, "",
       "암호에 줄바꿈이 있어 작업을 시작하지 않았습니다."},
  };
  for (const Case& c : cases) {
    EngineCommand command;
    PrepareEngineCommand(c.in, command);
    EXPECT_EQ(command.args, c.out) << c.why;
    EXPECT_EQ(command.passwordLine, c.line) << c.why;
    EXPECT_EQ(command.refusal, c.refusal) << c.why;
  }
}

TEST(EngineRunSteps, QuoteArgFollowsTheWindowsRules) {
  struct Case {
    std::wstring in, out;
  } cases[] = {
      {L"plain", L"plain"},
      {L"", L"\"\""},
      {L"with space", L"\"with space\""},
      {L"tab\there", L"\"tab\there\""},
      {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
      {L"C:\\dir with space\\", L"\"C:\\dir with space\\\\\""},
      {L"C:\\plain\\", L"C:\\plain\\"},  // no quotes, so the backslash stays single
      {L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},
      {L"\ud55c\uae00 \ud30c\uc77c", L"\"\ud55c\uae00 \ud30c\uc77c\""},
  };
  for (const Case& c : cases) EXPECT_EQ(QuoteArg(c.in), c.out) << Utf16ToUtf8(c.in.c_str());
  EXPECT_EQ(EngineCommandLine(L"C:\\Program Files\\q\\quorbit-arc.exe", {L"list", L"--in", L"a b.zip"}),
            L"\"C:\\Program Files\\q\\quorbit-arc.exe\" list --in \"a b.zip\"");
}

TEST(EngineRunSteps, EventLinesReachTheSinkInOrderWhateverTheChunks) {
  const std::string output =
      "{\"op\":\"entry\",\"name\":\"a\"}\r\n"
      "not json\n"
      "\n"
      "{\"op\":\"error\",\"msg\":\"first\"}\n"
      "{\"op\":\"entry\",\"name\":\"b\"}\n"
      "{\"op\":\"error\",\"msg\":\"\"}\n"
      "{\"op\":\"error\",\"msg\":\"last\"}\n"
      "{\"op\":\"entry\",\"name\":\"unfinished\"}";
  for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, output.size()}) {
    EngineResult result;
    std::vector<std::string> seen;
    std::string buffer;
    for (std::size_t at = 0; at < output.size(); at += chunk) {
      buffer.append(output, at, chunk);
      PumpEventLines(buffer, result, [&](const ArcEvent& e) { seen.push_back(e.op + ":" + e.name + e.msg); });
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"entry:a", "error:first", "entry:b", "error:", "error:last"}))
        << chunk;
    EXPECT_EQ(result.error, "last");  // the last error line with a message wins
    EXPECT_EQ(buffer, "{\"op\":\"entry\",\"name\":\"unfinished\"}");  // never decoded without its line feed
  }
}

TEST(EngineRunSteps, WarningsAreTheLinesHoldingWarn) {
  const std::string errors = "  \t[warn] spaced\r\nplain\n[warn]\n[warn x\nbefore [warn] inside\n[warn] last";
  EXPECT_EQ(WarningLines(errors),
            (std::vector<std::string>{"[warn] spaced", "[warn]", "before [warn] inside", "[warn] last"}));
  EXPECT_TRUE(WarningLines("").empty());
}

TEST(EngineRunSteps, OutcomePrecedence) {
  constexpr const char* kUnfinished = "엔진이 작업을 끝내지 못하고 멈췄습니다.";
  struct Case {
    std::int32_t exitCode;
    bool cancelled;
    bool done;      // the done line was read
    bool required;  // the subcommand writes one
    const char* errorLine;  // result.error before, as an error line left it
    const char* stderrText;
    bool ok;
    std::string error;
  } cases[] = {
      {0, false, true, true, "", "noise", true, ""},
      {0, false, true, true, "warned", "", true, "warned"},  // ok, yet the line's text stays
      {0, false, false, false, "", "", true, ""},           // encprobe writes no done line
      // Exit code 0 without the done line: killed under Wine, or terminated
      // with 0 by another program.
      {0, false, false, true, "", "", false, kUnfinished},
      {0, false, false, true, "", "[warn] half", false, kUnfinished},
      {0, false, false, true, "broken", "", false, "broken"},
      {1, false, true, true, "broken", "stderr", false, "broken"},  // a done line never beats the exit code
      {1, false, false, true, "broken", "stderr", false, "broken"},
      {1, true, false, true, "broken", "", false, "broken"},  // an error line beats the cancel
      {1, true, false, true, "", "stderr", false, "취소했습니다"},
      {0, true, true, true, "", "", false, "취소했습니다"},
      {2, false, false, true, "", " \r\n usage: x \t\n", false, "usage: x"},
      {3, false, false, true, "", " \r\n\t", false, "종료코드 3"},
      // Crash codes are Windows exception codes, named in hex; below them
      // a code is a plain number, however large.
      {static_cast<std::int32_t>(0xC0000005u), false, false, true, "", "", false, "엔진이 예기치 않게 멈췄습니다(코드 0xC0000005)."},
      {static_cast<std::int32_t>(0xC000013Au), false, false, true, "", "", false, "엔진이 예기치 않게 멈췄습니다(코드 0xC000013A)."},
      {static_cast<std::int32_t>(0xC0000000u), false, false, true, "", "", false, "엔진이 예기치 않게 멈췄습니다(코드 0xC0000000)."},
      {static_cast<std::int32_t>(0xFFFFFFFFu), false, false, true, "", "", false, "엔진이 예기치 않게 멈췄습니다(코드 0xFFFFFFFF)."},
      {static_cast<std::int32_t>(0xBFFFFFFFu), false, false, true, "", "", false, "종료코드 3221225471"},
      {static_cast<std::int32_t>(0xC0000005u), false, false, true, "", "crash report", false, "crash report"},
      {static_cast<std::int32_t>(0xC0000005u), false, false, true, "broken", "", false, "broken"},
  };
  for (const Case& c : cases) {
    EngineResult result;
    result.exitCode = c.exitCode;
    result.error = c.errorLine;
    result.doneRead = c.done;
    FinishEngineResult(result, c.cancelled, c.required, c.stderrText);
    const std::string why = std::to_string(c.exitCode) + " cancelled " + std::to_string(c.cancelled) + " done " +
                            std::to_string(c.done) + " required " + std::to_string(c.required) + " " + c.stderrText;
    EXPECT_EQ(result.ok, c.ok) << why;
    EXPECT_EQ(result.error, c.error) << why;
  }
  EXPECT_FALSE(NeedsDoneLine({L"encprobe"}));
  for (const Args& args : {Args{L"list", L"--in", L"a.zip"}, Args{L"add"}, Args{L"extract", L"encprobe"}, Args{}})
    EXPECT_TRUE(NeedsDoneLine(args));
}

TEST(EngineRunSteps, OnlyTheEnginesDoneLineCountsAsDone) {
  struct Case {
    const char* output;
    bool done;
  } cases[] = {
      {"{\"op\":\"done\",\"ok\":true}\n", true},
      {"{\"op\":\"progress\",\"i\":1}\r\n{\"op\":\"done\",\"ok\":true,\"n\":3}\r\n", true},
      {"{\"op\":\"done\",\"ok\":false}\n", false},
      {"{\"op\":\"entry\",\"name\":\"done\"}\n", false},
      {"{\"op\":\"done\",\"ok\":true}", false},  // cut off before its line feed
      {"done\n", false},
  };
  for (const Case& c : cases) {
    EngineResult result;
    std::string buffer = c.output;
    PumpEventLines(buffer, result, {});
    EXPECT_EQ(result.doneRead, c.done) << c.output;
  }
}

TEST(EngineRunSteps, FailedRunTargetIsTheArchiveBeingReplaced) {
  struct Case {
    Args args;
    std::wstring target;
  } cases[] = {
      {{L"add", L"--format", L"zip", L"--out", L"C:\\a.zip", L"x"}, L"C:\\a.zip"},
      {{L"delete", L"--in", L"b.7z", L"--only", L"x"}, L"b.7z"},
      {{L"rename", L"--from", L"a", L"--in", L"c.tar", L"--to", L"b"}, L"c.tar"},
      {{L"extract", L"--in", L"a.zip", L"--dest", L"d"}, L""},
      {{L"list", L"--in", L"a.zip"}, L""},
      {{L"add", L"--out"}, L""},
      {{}, L""},
      // Read by position, as the engine reads it; the last one given wins.
      {{L"rename", L"--from", L"--in", L"--to", L"x", L"--in", L"c.tar"}, L"c.tar"},
      {{L"delete", L"--in", L"a.7z", L"--only", L"--in", L"--only", L"x"}, L"a.7z"},
      {{L"add", L"--out", L"a.zip", L"--prefix", L"--out", L"--out", L"b.zip"}, L"b.zip"},
  };
  for (const Case& c : cases) EXPECT_EQ(FailedRunTarget(c.args), c.target);
}

TEST(EngineRunSteps, UndoFailedRunDoesWhatTheEnginesRollbackDoesToWhatTheRunAnnounced) {
  struct Case {
    const char* why;
    bool target, backup, temporary;
    bool announced;           // the run named its backup and temporary
    bool errorRead;           // the engine's own rollback ran
    const char* targetAfter;  // content; empty: missing
    bool backupStays, temporaryStays;
  } cases[] = {
      {"target in place: the backup is redundant", true, true, true, true, false, "new", false, false},
      {"target moved aside: the backup goes back", false, true, true, true, false, "old", false, false},
      {"only the temporary", true, false, true, true, false, "new", false, false},
      {"nothing left", true, false, false, true, false, "new", false, false},
      // A user's own files under the engine's names: the run named none.
      {"the engine refused before it made anything", true, true, true, false, true, "new", true, true},
      {"killed before it named anything", true, true, true, false, false, "new", true, true},
      // After its error line the engine has put back what it could and named
      // what it left (a backup it could not restore or remove).
      {"the engine's rollback ran", false, true, false, true, true, "", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    testing::ScratchFolder dir;
    const std::wstring target = dir.Wide(L"\ud55c \uae00.zip");
    const std::wstring backup = target + L".qb-bak-4242";
    const std::wstring temporary = target + L".qb-tmp-4242-2";
    if (c.target) testing::WriteFile(testing::FsPath(target), "new");
    if (c.backup) testing::WriteFile(testing::FsPath(backup), "old");
    if (c.temporary) testing::WriteFile(testing::FsPath(temporary), "half");
    // Another run's names, and a name the run did not take, are not ours.
    testing::WriteFile(testing::FsPath(target + L".qb-tmp-42"), "other");
    testing::WriteFile(testing::FsPath(target + L".qb-tmp-4242"), "the user's");
    EngineResult result;
    result.processId = 4242;
    result.errorRead = c.errorRead;
    if (c.announced) {
      result.backup = ToUtf8(backup);
      result.temporary = ToUtf8(temporary);
    }
    UndoFailedRun(L"\ud55c \uae00.zip", result);
    std::vector<std::wstring> names;
    if (c.targetAfter[0] != '\0') names.push_back(L"\ud55c \uae00.zip");
    names.push_back(L"\ud55c \uae00.zip.qb-tmp-42");
    names.push_back(L"\ud55c \uae00.zip.qb-tmp-4242");
    if (c.backup && c.backupStays) names.push_back(L"\ud55c \uae00.zip.qb-bak-4242");
    if (c.temporary && c.temporaryStays) names.push_back(L"\ud55c \uae00.zip.qb-tmp-4242-2");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(dir.Names(), names);
    if (c.targetAfter[0] != '\0') EXPECT_EQ(testing::ReadFile(testing::FsPath(target)), c.targetAfter);
  }
}

// Only a name of the engine's own form for the run's process is believed.
TEST(EngineRunSteps, UndoFailedRunBelievesOnlyTheEnginesOwnNames) {
  for (const wchar_t* suffix : {L".qb-tmp-42421", L".qb-tmp-4242-1", L".qb-tmp-4242-02", L".qb-tmp-4242x", L".qb-tmp-424",
                                L".qb-bak-4242"}) {
    SCOPED_TRACE(testing::FsPath(suffix).string());
    testing::ScratchFolder dir;
    const std::wstring named = dir.Wide(L"a.zip") + suffix;
    testing::WriteFile(testing::FsPath(named), "someone's");
    EngineResult result;
    result.processId = 4242;
    result.temporary = ToUtf8(named);
    UndoFailedRun(dir.Wide(L"a.zip"), result);
    EXPECT_EQ(dir.Names().size(), 1u);
  }
}

}  // namespace
}  // namespace qbzip
