// The process-free steps of an engine run: what goes on the command line and
// on standard input, how output turns into events, warnings and the outcome,
// and the undoing of what a cancelled child leaves.
#include "desktop/jobs/engine_run_steps.h"

#include "desktop/tests/engine_test_support.h"

#include <gtest/gtest.h>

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
      {"Korean", {L"--password", L"\uc554\ud638"}, {L"--password-stdin"}, "\xec\x95\x94\xed\x98\xb8\n", ""},
      {"no password", {L"list", L"--in", L"a.zip"}, {L"list", L"--in", L"a.zip"}, "", ""},
      {"no value: stays for the engine to refuse", {L"list", L"--password"}, {L"list", L"--password"}, "", ""},
      {"case matters", {L"--PASSWORD", L"x"}, {L"--PASSWORD", L"x"}, "", ""},
      {"line feed", {L"list", L"--password", L"a\nb"}, {}, "", "암호에 줄바꿈이 있어 작업을 시작하지 않았습니다."},
      {"carriage return", {L"--password", L"a\r"}, {}, "", "암호에 줄바꿈이 있어 작업을 시작하지 않았습니다."},
      {"a second one", {L"--password", L"a", L"--only", L"x", L"--password", L"b"}, {}, "",
       "암호가 두 번 주어져 작업을 시작하지 않았습니다."},
      {"a second one after a broken first", {L"--password", L"a\nb", L"--password", L"b"}, {}, "",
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
  struct Case {
    std::int32_t exitCode;
    bool cancelled;
    const char* errorLine;  // result.error before, as an error line left it
    const char* stderrText;
    bool ok;
    std::string error;
  } cases[] = {
      {0, false, "", "noise", true, ""},
      {0, false, "warned", "", true, "warned"},  // ok, yet the line's text stays
      {1, false, "broken", "stderr", false, "broken"},
      {1, true, "broken", "", false, "broken"},  // an error line beats the cancel
      {1, true, "", "stderr", false, "취소했습니다"},
      {0, true, "", "", false, "취소했습니다"},
      {2, false, "", " \r\n usage: x \t\n", false, "usage: x"},
      {3, false, "", " \r\n\t", false, "종료코드 3"},
      {static_cast<std::int32_t>(0xC0000005u), false, "", "", false, "종료코드 3221225477"},
  };
  for (const Case& c : cases) {
    EngineResult result;
    result.exitCode = c.exitCode;
    result.error = c.errorLine;
    FinishEngineResult(result, c.cancelled, c.stderrText);
    EXPECT_EQ(result.ok, c.ok) << c.exitCode << " " << c.cancelled << " " << c.stderrText;
    EXPECT_EQ(result.error, c.error) << c.exitCode << " " << c.cancelled << " " << c.stderrText;
  }
}

TEST(EngineRunSteps, CancelledRunTargetIsTheArchiveBeingReplaced) {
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
  };
  for (const Case& c : cases) EXPECT_EQ(CancelledRunTarget(c.args), c.target);
}

TEST(EngineRunSteps, UndoCancelledRunDoesWhatTheEnginesRollbackDoes) {
  struct Case {
    const char* why;
    bool target, backup, temporary;
    const char* targetAfter;  // content; empty: missing
  } cases[] = {
      {"target in place: the backup is redundant", true, true, true, "new"},
      {"target moved aside: the backup goes back", false, true, true, "old"},
      {"only the temporary", true, false, true, "new"},
      {"nothing left", true, false, false, "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    testing::ScratchFolder dir;
    const std::wstring target = dir.Wide(L"\ud55c \uae00.zip");
    if (c.target) testing::WriteFile(testing::FsPath(target), "new");
    if (c.backup) testing::WriteFile(testing::FsPath(target + L".qb-bak-4242"), "old");
    if (c.temporary) testing::WriteFile(testing::FsPath(target + L".qb-tmp-4242"), "half");
    // Another run's names are not ours to touch.
    testing::WriteFile(testing::FsPath(target + L".qb-tmp-42"), "other");
    UndoCancelledRun(target, 4242);
    EXPECT_EQ(dir.Names(), (std::vector<std::wstring>{L"\ud55c \uae00.zip", L"\ud55c \uae00.zip.qb-tmp-42"}));
    EXPECT_EQ(testing::ReadFile(testing::FsPath(target)), c.targetAfter);
  }
}

}  // namespace
}  // namespace qbzip
