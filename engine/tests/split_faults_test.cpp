// A split add whose piece names are taken, or whose pieces fail, while it
// cuts: it never writes into a file it did not create, and it takes back
// exactly the pieces it made, each of which it reported on an event line
// before a byte went into it.
#include "engine/events.h"
#include "engine/tests/run_engine.h"
#include "engine/tests/write_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#ifndef _WIN32
#include <csignal>
#endif

namespace {

constexpr int kPieceSize = 4096;

std::string PieceLine(int number) {
  return "{\"op\":\"info\",\"msg\":\"split piece=" + std::to_string(number) + "\"}";
}

std::vector<std::string> PieceLinesOf(const ArcRun& run) {
  std::vector<std::string> lines;
  for (const std::string& line : run.OutLines())
    if (line.rfind("{\"op\":\"info\",\"msg\":\"split piece=", 0) == 0) lines.push_back(line);
  return lines;
}

std::vector<std::string> PieceLinesUpTo(int last) {
  std::vector<std::string> lines;
  for (int k = 1; k <= last; ++k) lines.push_back(PieceLine(k));
  return lines;
}

class SplitFaults : public testing::Test {
 protected:
  void SetUp() override {
    // Stored and incompressible: twenty-odd pieces of 4 KiB.
    WriteFile(dir / "big.bin", RandomBytes(20 * kPieceSize, 7));
    out = dir / "big.zip";
  }

  std::string Piece(int number) const {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, ".%03d", number);
    return out + suffix;
  }

  // Names in the folder other than the input.
  std::set<std::string> Left() const {
    std::set<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(dir.Path()))
      if (item.path().filename() != "big.bin") names.insert(item.path().filename().string());
    return names;
  }

  ScratchDir dir;
  std::string out;
};

TEST_F(SplitFaults, OnlyThePiecesTheRunCreatedAreItsOwn) {
  const std::string foreign = "someone else's file";
  struct Case {
    const char* what;
    const char* plan;           // {15}: the name of piece 15; the temporary is creation 1
    bool foreignAfterFirst;     // piece 15 is written by someone else once piece 1 exists
    std::string error;          // {15}/{3}: that piece's name
    int reported;               // pieces reported as made: 1 to this
    std::set<std::string> left;
  } cases[] = {
      {"a foreign piece appears while the run cuts", "create:3:await={15}", true,
       "분할: 같은 이름의 조각이 이미 있습니다({15}). 지우거나 다른 이름을 쓰십시오.", 14, {"big.zip.015"}},
      {"a piece cannot be created", "create:4", false, "분할: 조각을 못 만들었습니다: {3}", 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : Left()) std::filesystem::remove(dir / name);
    const auto fill = [&](std::string text) {
      for (const auto& [mark, number] : {std::pair<std::string, int>{"{15}", 15}, {"{3}", 3}})
        for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
          text.replace(at, mark.size(), Piece(number));
      return text;
    };
    ArcRunOptions options;
    options.env = {{"QB_ARC_TEST_FAIL", fill(c.plan)}, {"QB_LANG", "ko"}};
    if (c.foreignAfterFirst)
      options.onStarted = [&](long) {
        // The names were all free when the run checked them; piece 1 exists
        // only after that check. The run waits at its second piece for this.
        for (int tries = 0; tries < 6000 && !FileExists(Piece(1)); ++tries)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        WriteFileBytes(Piece(15), foreign);
      };
    const ArcRun run = RunArc({"add", "--level", "0", "--split", std::to_string(kPieceSize), "--out", out,
                               dir / "big.bin"},
                              options);
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_EQ(run.LastOutLine(), ErrorLine(fill(c.error))) << run.out;
    EXPECT_EQ(PieceLinesOf(run), PieceLinesUpTo(c.reported)) << run.out;
    EXPECT_EQ(Left(), c.left);
    if (c.foreignAfterFirst) {
      EXPECT_TRUE(ReadFile(Piece(15)) == foreign) << "the run wrote into someone else's file";
    }
  }
}

// Interrupted while it cuts (after piece 1, before piece 2), the run ends
// with 130 and takes its temporary with it, although the pieces are being
// read from it; the piece it made and reported stays for its caller to take
// back.
TEST_F(SplitFaults, AnInterruptWhileCuttingLeavesNoTemporary) {
  struct Case {
    const char* what;
    std::string plan;
    bool signal;  // a real SIGINT while the run waits at piece 2 (native)
  } cases[] = {
      // Piece 2 is the run's third creation, after the temporary.
      {"a console interrupt at piece 2", "create:3:interrupt", false},
#ifndef _WIN32
      {"SIGINT while the run waits at piece 2", "create:3:await=" + dir / "never", true},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : Left()) std::filesystem::remove(dir / name);
    ArcRunOptions options;
    options.env = {{"QB_ARC_TEST_FAIL", c.plan}, {"QB_LANG", "ko"}};
#ifndef _WIN32
    if (c.signal)
      options.onStarted = [&](long pid) {
        // Piece 1 exists only once the run cuts; it then waits at piece 2.
        for (int tries = 0; tries < 6000 && !FileExists(Piece(1)); ++tries)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        kill(static_cast<pid_t>(pid), SIGINT);
      };
#endif
    const ArcRun run = RunArc({"add", "--level", "0", "--split", std::to_string(kPieceSize), "--out", out,
                               dir / "big.bin"},
                              options);
    EXPECT_EQ(run.exitCode, 130) << run.out << run.err;
    EXPECT_EQ(PieceLinesOf(run), PieceLinesUpTo(1)) << run.out;
    EXPECT_EQ(Left(), std::set<std::string>{"big.zip.001"});
  }
}

// Every piece of a finished split was reported before its bytes, then the
// count.
TEST_F(SplitFaults, AFinishedSplitReportsEachPieceThenTheCount) {
  const ArcRun run =
      RunKo({"add", "--level", "0", "--split", std::to_string(kPieceSize), "--out", out, dir / "big.bin"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const int pieces = static_cast<int>(Left().size());
  ASSERT_GT(pieces, 20);
  std::set<std::string> names;
  for (int k = 1; k <= pieces; ++k) names.insert(std::filesystem::path(Piece(k)).filename().string());
  EXPECT_EQ(Left(), names);
  EXPECT_EQ(PieceLinesOf(run), PieceLinesUpTo(pieces));
  const std::vector<std::string> lines = run.OutLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "{\"op\":\"info\",\"msg\":\"split parts=" + std::to_string(pieces) + "\"}");
}

}  // namespace
