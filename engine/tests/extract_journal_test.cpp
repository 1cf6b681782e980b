// The extraction's journal is the run's own: made before the first entry
// under a name no file holds, announced first, never taken by an entry,
// marked finished before the replaced files go; and what cannot be taken
// back, or a journal with no room, is said, never hidden or a crash.
//
// A file under the name the engine's journal takes first is made natively
// by the engine's own process (a shell that then becomes the engine, its
// process id known only there); under Wine, whose server hands out small
// process ids again and again, one for every id it may give.
#include "engine/tests/run_engine.h"
#include "engine/tests/write_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#ifndef _WIN32
#include <csignal>
#endif

namespace fs = std::filesystem;

namespace {

constexpr char kAnnounce[] = "{\"op\":\"info\",\"msg\":\"extract journal=";
constexpr char kStray[] = "QBUNDO1\nC 8 user.txt\n";

// The journal name the run announced on its first line; empty without one.
std::string AnnouncedJournal(const ArcRun& run) {
  const std::vector<std::string> lines = run.OutLines();
  if (lines.empty() || lines[0].rfind(kAnnounce, 0) != 0) return {};
  std::string name = lines[0].substr(sizeof kAnnounce - 1);
  return name.substr(0, name.find('"'));
}

std::vector<std::string> WineJournalNames() {
  std::vector<std::string> names;
  for (int pid = 4; pid <= 6000; pid += 4) names.push_back(".qb-undo-" + std::to_string(pid));
  return names;
}

// Runs the engine after `prelude`, shell commands run in the engine's own
// process natively ($$ is its id; $ENGINE the engine). Under Wine the
// prelude is not run.
ArcRun RunAfter(const ScratchDir& dir, const std::string& prelude, const std::vector<std::string>& args) {
#ifdef _WIN32
  (void)dir;
  (void)prelude;
  return RunKo(args);
#else
  const std::string engine = ArcEnginePath();
  const std::string wrapper = dir / "engine.sh";
  WriteFile(wrapper, "#!/bin/sh\nset -e\nENGINE='" + engine + "'\n" + prelude + "\nexec \"$ENGINE\" \"$@\"\n");
  fs::permissions(wrapper, fs::perms::owner_all);
  setenv("QB_ARC_EXE", wrapper.c_str(), 1);
  ArcRun run = RunKo(args);
  setenv("QB_ARC_EXE", engine.c_str(), 1);
  return run;
#endif
}

TEST(ExtractJournal, FilesUnderItsNamesAreLeftAndTheRunGoesOnBesideThem) {
  ScratchDir dir;
  WriteFile(dir / "src/a.txt", "A");
  WriteFile(dir / "src/d/b.txt", "B");
  const std::string zip = dir / "x.zip";
  ASSERT_EQ(RunKo({"add", "--out", zip, "--base", dir / "src", dir / "src"}).exitCode, 0);
  const std::string dest = dir / "dest";
  WriteFile(dest + "/user.txt", "the user's");
#ifdef _WIN32
  for (const std::string& name : WineJournalNames()) WriteFile(dest + "/" + name, kStray);
#endif
  const TreeSnapshot before = SnapshotTree(dest);
  const ArcRun run =
      RunAfter(dir, "printf '%s' '" + std::string(kStray) + "' >'" + dest + "/.qb-undo-'$$", {"extract", "--in", zip, "--dest", dest});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const std::string journal = AnnouncedJournal(run);
  ASSERT_FALSE(journal.empty()) << run.out;
  TreeSnapshot after = SnapshotTree(dest);
  EXPECT_EQ(after.count(journal), 0u);  // gone with the run
  EXPECT_EQ(after["a.txt"], "A");
  EXPECT_EQ(after["d/b.txt"], "B");
  after.erase("a.txt");
  after.erase("d/b.txt");
#ifndef _WIN32
  // The one file in the journal's first name, which the run went past.
  const std::string first = journal.substr(0, journal.rfind('-'));
  EXPECT_EQ(after[first], kStray);
  after.erase(first);
#endif
  EXPECT_EQ(after, before);
}

// An entry of the journal's name gets a free name beside it, with
// --overwrite too, and keeps its content when the journal goes.
TEST(ExtractJournal, AnEntryOfItsNameGetsAFreeName) {
  for (const bool overwrite : {false, true}) {
    SCOPED_TRACE(overwrite ? "--overwrite" : "without --overwrite");
    ScratchDir dir;
    const std::string archive = dir / "journals.tar";
    const std::string dest = dir / "dest";
    WriteFile(dest + "/user.txt", "the user's");
    std::size_t named = 1;
    std::string prelude;
#ifdef _WIN32
    const std::vector<std::string> names = WineJournalNames();
    for (const std::string& name : names) WriteFile(dir / ("entries/" + name), kStray);
    WriteFile(dir / "entries/after.txt", "after");
    ASSERT_EQ(RunKo({"add", "--out", archive, "--base", dir / "entries", dir / "entries"}).exitCode, 0);
    named = names.size();
#else
    // The engine's own process packs the entry of its journal's name.
    prelude = "m='" + (dir / "entries") + "' && mkdir -p \"$m\" && printf '%s' '" + kStray +
              "' >\"$m/.qb-undo-$$\" && printf after >\"$m/after.txt\" && \"$ENGINE\" add --out '" + archive +
              "' --base \"$m\" \"$m\" >/dev/null";
#endif
    std::vector<std::string> args = {"extract", "--in", archive, "--dest", dest};
    if (overwrite) args.push_back("--overwrite");
    const ArcRun run = RunAfter(dir, prelude, args);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const TreeSnapshot after = SnapshotTree(dest);
    EXPECT_EQ(after.count(AnnouncedJournal(run)), 0u) << run.out;
    std::size_t strays = 0;
    for (const auto& [name, bytes] : after) strays += bytes == kStray;
    EXPECT_EQ(strays, named);
    EXPECT_EQ(after.at("user.txt"), "the user's");
    EXPECT_EQ(after.at("after.txt"), "after");
  }
}

// A journal with no room ends the run before anything is written, and an
// undo step that fails is named with what it left, its journal not kept
// (nothing plays it back after the run's own error line).
TEST(ExtractJournal, WhatItCannotDoIsSaid) {
  ScratchDir dir;
  WriteFile(dir / "src/a.txt", TextBytes(70000, 1));
  WriteFile(dir / "src/b.txt", TextBytes(70000, 2));
  WriteFile(dir / "src/c.txt", TextBytes(70000, 3));
  const std::string zip = dir / "x.zip";
  ASSERT_EQ(RunKo({"add", "--out", zip, "--base", dir / "src", dir / "src"}).exitCode, 0);
  const std::string dest = dir / "dest";
  const std::string full = "디스크가 가득 찼습니다 — 쓰던 것은 지우고 원래 파일은 그대로 두었습니다: " + dest;
  struct Case {
    const char* plan;
    std::size_t left;  // of the run's files, still there
  } cases[] = {
      {"journal-grow:1", 0},
      // The third entry fails, and the first of its undo steps.
      {"extract-write:3,remove-own:1", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plan);
    fs::remove_all(dest);
    WriteFile(dest + "/mine.txt", "mine");
    ArcRunOptions options;
    options.env = {{"QB_ARC_TEST_FAIL", c.plan}};
    const ArcRun run = RunKo({"extract", "--in", zip, "--dest", dest}, options);
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    std::vector<std::string> left;
    for (const auto& [name, bytes] : SnapshotTree(dest)) {
      if (name != "mine.txt") left.push_back(name);
    }
    ASSERT_EQ(left.size(), c.left);
    std::string message = full;
    if (!left.empty()) message += " 되돌리지 못한 파일 1개가 남았습니다(" + dest + "): " + left[0];
    std::string escaped;  // as the event line gives it
    for (const char ch : message) escaped += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
    EXPECT_EQ(run.LastOutLine(), "{\"op\":\"error\",\"msg\":\"" + escaped + "\"}");
  }
}

// The done line comes before the journal goes: a run that dies as it
// removes its finished journal has said it is done.
TEST(ExtractJournal, TheDoneLineComesBeforeTheJournalGoes) {
  ScratchDir dir;
  WriteFile(dir / "src/a.txt", "A");
  const std::string zip = dir / "x.zip";
  ASSERT_EQ(RunKo({"add", "--out", zip, "--base", dir / "src", dir / "src"}).exitCode, 0);
  ArcRunOptions options;
  options.env = {{"QB_ARC_TEST_FAIL", "journal-remove:1:interrupt"}};
  const ArcRun run = RunKo({"extract", "--in", zip, "--dest", dir / "dest"}, options);
  EXPECT_EQ(run.exitCode, 130) << run.out << run.err;
  EXPECT_EQ(run.LastOutLine(), "{\"op\":\"done\",\"ok\":true}") << run.out;
}

#ifndef _WIN32
// The records of a journal, one a line (names hold no line break here).
std::vector<std::string> JournalLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    const std::size_t zero = line.find('\0');
    if (zero != std::string::npos) {
      line.resize(zero);
      if (!line.empty()) lines.push_back(line);
      break;
    }
    lines.push_back(line);
  }
  return lines;
}

// Whether `line` is "I <volume> <file> <created> <written> <len> <name>" of
// `name`, with 0 as the second time (natively).
bool IsIdentityOf(const std::string& line, const std::string& name) {
  std::istringstream record(line);
  std::string kind, volume, file, created, written, length, rest;
  record >> kind >> volume >> file >> created >> written >> length;
  std::getline(record, rest);
  return kind == "I" && !volume.empty() && !file.empty() && !created.empty() && written == "0" &&
         length == std::to_string(name.size()) && rest == " " + name;
}

// A run killed while it writes a file, or just before the complete file
// takes its name, leaves nothing at the entry's name: the file stands
// nowhere yet (natively it has no name until it is complete) or under a
// part name of the run's own that the journal names before it is made; the
// final name is noted with the file's identity before the file takes it.
// The user's file moved aside is noted with the name as the disk spells it.
TEST(ExtractJournal, AFileNotYetInPlaceStandsAtNoNameOfTheEntry) {
  ScratchDir dir;
  WriteFile(dir / "src/a.txt", TextBytes(600000, 1));
  const std::string tar = dir / "x.tar";
  ASSERT_EQ(RunKo({"add", "--out", tar, "--base", dir / "src", dir / "src"}).exitCode, 0);
  const std::string dest = dir / "dest";
  struct Case {
    const char* hold;
    bool complete;  // the file is written, its times set, its final name noted
  } cases[] = {{"extract-write:1", false}, {"move:2", true}};  // move:1 moves the user's file aside
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hold);
    fs::remove_all(dest);
    WriteFile(dest + "/a.txt", "the user's");
    ArcRunOptions options;
    options.env = {{"QB_ARC_TEST_FAIL", std::string(c.hold) + ":await=" + (dir / "never")}};
    std::string pid_text;
    options.onStarted = [&](long pid) {
      pid_text = std::to_string(pid);
      const std::string journal = dest + "/.qb-undo-" + pid_text;  // the run's first journal name
      const std::string backup = dest + "/a.txt.qb-bak-" + pid_text + "-1";
      for (int tries = 0; tries < 2000; ++tries) {
        const std::vector<std::string> lines = JournalLines(journal);
        if (c.complete ? lines.size() >= 4 && lines.back().rfind("I ", 0) == 0 && lines[lines.size() - 2] == "C 5 a.txt"
                       : fs::exists(backup)) {
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      kill(static_cast<pid_t>(pid), SIGKILL);
    };
    const ArcRun run = RunKo({"extract", "--in", tar, "--dest", dest, "--overwrite"}, options);
    EXPECT_EQ(run.exitCode, 128 + SIGKILL) << run.out << run.err;
    EXPECT_FALSE(fs::exists(dest + "/a.txt"));
    const std::string journal = AnnouncedJournal(run);
    ASSERT_FALSE(journal.empty()) << run.out;
    const std::vector<std::string> lines = JournalLines(dest + "/" + journal);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "QBUNDO1");
    ASSERT_EQ(lines[1].rfind("M ", 0), 0u);
    EXPECT_EQ(lines[1].substr(lines[1].find(' ', 2)), " 5 a.txt 5 a.txt");
    // Whatever else stands there is a part of the run's, named before.
    const std::string part_prefix = "a.txt.qb-part-" + pid_text + "-";
    for (const auto& item : fs::directory_iterator(dest)) {
      const std::string name = item.path().filename().string();
      if (name == journal || name == "a.txt.qb-bak-" + pid_text + "-1") continue;
      ASSERT_EQ(name.rfind(part_prefix, 0), 0u) << name;
      ASSERT_GE(lines.size(), 3u);
      EXPECT_EQ(lines[2], "C " + std::to_string(name.size()) + " " + name);
      if (c.complete) EXPECT_TRUE(IsIdentityOf(lines[3], name)) << lines[3];
    }
    if (c.complete) {
      ASSERT_GE(lines.size(), 4u);
      EXPECT_EQ(lines[lines.size() - 2], "C 5 a.txt");
      EXPECT_TRUE(IsIdentityOf(lines.back(), "a.txt")) << lines.back();
    } else {
      for (const std::string& line : lines) EXPECT_NE(line, "C 5 a.txt");
    }
  }
}
#endif

}  // namespace
