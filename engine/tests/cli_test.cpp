// The command line of the built engine, end to end: golden event lines and
// exit codes. The same suite runs natively and against quorbit-arc.exe
// under Wine.
#include "engine/tests/run_engine.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>
#include <sstream>
#endif

namespace {

struct CliRow {
  const char* label;
  std::vector<std::string> args;
  std::string stdinText;
  int exitCode;
  std::vector<std::string> lines;  // the whole standard output
};

const char* const kNoSubcommand =
    R"({"op":"error","msg":"서브커맨드가 필요합니다: add|extract|list|test|rename|delete"})";
const char* const kNoPassword = R"({"op":"error","msg":"암호를 받지 못했습니다(표준입력이 비었습니다)."})";

std::string UnknownSubcommand(const std::string& escaped) {
  return R"({"op":"error","msg":"알 수 없는 서브커맨드: )" + escaped + R"("})";
}
std::string UnknownPreset(const std::string& preset) {
  return R"({"op":"error","msg":"알 수 없는 프리셋: )" + preset + " (fast|normal|max|turbo)\"}";
}

TEST(CommandLine, GoldenLinesAndExitCodes) {
  const CliRow rows[] = {
      {"no arguments", {}, "", 1, {kNoSubcommand}},
      {"option as subcommand", {"--in", "a.zip", "list"}, "", 1, {UnknownSubcommand("--in")}},
      {"subcommand is case-sensitive", {"LIST"}, "", 1, {UnknownSubcommand("LIST")}},
      {"subcommand alone", {"bogus"}, "", 1, {UnknownSubcommand("bogus")}},
      {"bad preset before bad subcommand", {"bogus", "--preset", "max2"}, "", 1, {UnknownPreset("max2")}},
      {"preset with capital", {"add", "--preset", "Fast"}, "", 1, {UnknownPreset("Fast")}},
      {"preset of a bad subcommand still checked", {"nope", "--preset", "turbo"}, "", 1,
       {UnknownSubcommand("nope")}},
      {"empty stdin", {"list", "--password-stdin"}, "", 1, {kNoPassword}},
      {"empty line", {"list", "--password-stdin"}, "\nsecond\n", 1, {kNoPassword}},
      {"CR only", {"list", "--password-stdin"}, "\r\n", 1, {kNoPassword}},
      {"password error before bad subcommand", {"bogus", "--password-stdin"}, "", 1, {kNoPassword}},
      {"password error before bad preset", {"add", "--password-stdin", "--preset", "x"}, "", 1, {kNoPassword}},
      {"bad preset after a good password", {"add", "--password-stdin", "--preset", "x"}, "pw\r\n", 1,
       {UnknownPreset("x")}},
      {"escaped subcommand", {"a\"b\\c\td\x01" "e한"}, "", 1, {UnknownSubcommand("a\\\"b\\\\c\\td\\u0001e한")}},
  };
  for (const CliRow& row : rows) {
    ArcRunOptions options;
    options.stdinText = row.stdinText;
    ArcRun run = RunArc(row.args, options);
    EXPECT_EQ(run.exitCode, row.exitCode) << row.label << "\n" << run.err;
    EXPECT_EQ(run.OutLines(), row.lines) << row.label;
    EXPECT_EQ(run.err, "") << row.label;
  }
}

TEST(CommandLine, EncryptionProbe) {
  // Four probe lines in a fixed order; the options are still scanned first,
  // and a password read from stdin is accepted.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"encprobe"}, {"encprobe", "--password-stdin", "--preset", "max", "x"}}) {
    ArcRunOptions options;
    options.stdinText = "pw\r\n";
    ArcRun run = RunArc(args, options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> lines = run.OutLines();
    ASSERT_EQ(lines.size(), 4u) << run.out;
    const char* words[] = {"aes256", "aes128", "zipcrypt", "traditional"};
    for (int k = 0; k < 4; ++k) {
      // Every kind is known to this build's library: the lines are exact.
      EXPECT_EQ(lines[k], std::string(R"({"probe":")") + words[k] + R"(","ok":true,"err":""})");
    }
  }
  ArcRun bad = RunArc({"encprobe", "--preset", "nope"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.OutLines(), std::vector<std::string>{UnknownPreset("nope")});
}

TEST(CommandLine, LinesEndInABareLineFeed) {
  ArcRun run = RunArc({"encprobe"});
  EXPECT_EQ(run.out.find('\r'), std::string::npos);
  ArcRun error = RunArc({});
  EXPECT_EQ(error.out.find('\r'), std::string::npos);
  ASSERT_FALSE(error.out.empty());
  EXPECT_EQ(error.out.back(), '\n');
}

TEST(RunEngineHelper, EngineFormOfPaths) {
#ifdef _WIN32
  EXPECT_EQ(EngineFormOf("/work/a/b.zip"), "Z:\\work\\a\\b.zip");
  EXPECT_EQ(EngineFormOf("C:\\x"), "C:\\x");
#else
  EXPECT_EQ(EngineFormOf("/work/a/b.zip"), "/work/a/b.zip");
#endif
  EXPECT_EQ(EngineFormOf("rel/x"), "rel/x");
}

#ifndef _WIN32
// True once the child is blocked in read(0, ...): its handler is installed
// by then, so a signal sent now meets it.
bool BlockedReadingStdin(long pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
  std::string number, fd;
  file >> number >> fd;
  return number == "0" && fd == "0x0";
}

TEST(CommandLine, InterruptEndsWith130) {
  for (int sig : {SIGINT, SIGTERM}) {
    ArcRunOptions options;
    options.keepStdinOpen = true;
    options.onStarted = [sig](long pid) {
      for (long spin = 0; spin < 100000000 && !BlockedReadingStdin(pid); ++spin) {
      }
      kill(static_cast<pid_t>(pid), sig);
    };
    ArcRun run = RunArc({"list", "--password-stdin"}, options);
    EXPECT_EQ(run.exitCode, 130) << sig;
    EXPECT_EQ(run.out, "") << "no error line on an interruption";
  }
}

// A caller that stops reading must not kill the engine: it finishes (and
// rolls back if it fails) as if the output had been read.
TEST(CommandLine, ClosedOutputPipeDoesNotKill) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    dup2(out[1], 1);
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 2);
    signal(SIGPIPE, SIG_DFL);
    std::string exe = ArcEnginePath();
    execl(exe.c_str(), exe.c_str(), "encprobe", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  close(out[0]);  // nobody reads: the engine's first write meets a closed pipe
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

}  // namespace
