// The engine's temporary archive takes no one's name: whatever stands under
// "<target>.qb-tmp-<pid>" when the run comes to make it (a user's file, a
// folder, a link to another file) stays as it is, and the run writes into
// the next free name, which it announces. The engine is held at its first
// exclusive creation (fault step "create", await) while the test plants the
// names under its pid.
#include "engine/tests/run_engine.h"
#include "engine/tests/write_fixtures.h"

#include <gtest/gtest.h>

#include <set>

namespace {

namespace fs = std::filesystem;

// What stands under a name before the run comes to it.
enum class Plant { UsersFile, Folder, LinkToTheVictim };

// A path as an event line writes it.
std::string JsonText(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

class TemporaryNames : public testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 3; ++i) WriteFile(dir / ("src/f" + std::to_string(i) + ".txt"), TextBytes(2000 + i, i));
    WriteFile(dir / "new.txt", "new");
    WriteFile(dir / "victim.txt", "the victim's own words");
  }

  // A fresh archive of the three files.
  std::string Fresh(const std::string& format) {
    const std::string archive = dir / ("t." + format);
    fs::remove(archive);
    const ArcRun made = RunKo({"add", "--format", format, "--out", archive, "--base", dir / "src", dir / "src"});
    EXPECT_EQ(made.exitCode, 0) << made.out;
    return archive;
  }

  // Runs `args` held before its first creation; meanwhile every name of
  // `plants` (suffixes of "<target>.qb-tmp-<pid>") is made as `kind`.
  // `plan` adds to the fault plan.
  ArcRun RunWithPlants(const std::vector<std::string>& args, const std::string& target,
                       const std::vector<std::string>& plants, Plant kind, const std::string& plan = "") {
    const std::string go = dir / "go";
    fs::remove(go);
    ArcRunOptions options;
    options.env = {{"QB_ARC_TEST_FAIL", "create:1:await=" + go + plan}};
    options.onStarted = [&](long pid) {
      pid_ = pid;
      for (const std::string& plant : plants) {
        const std::string name = target + ".qb-tmp-" + std::to_string(pid) + plant;
        switch (kind) {
          case Plant::UsersFile: WriteFile(name, "the user's " + plant); break;
          case Plant::Folder: fs::create_directory(name); break;
          case Plant::LinkToTheVictim: fs::create_symlink(dir / "victim.txt", name); break;
        }
        planted_.push_back(name);
      }
      WriteFile(go, "go");
    };
    return RunKo(args, options);
  }

  void ExpectPlantsKept(Plant kind) {
    EXPECT_EQ(ReadFile(dir / "victim.txt"), "the victim's own words");
    for (const std::string& name : planted_) {
      switch (kind) {
        case Plant::UsersFile: EXPECT_EQ(ReadFile(name).rfind("the user's ", 0), 0u) << name; break;
        case Plant::Folder: EXPECT_TRUE(fs::is_directory(name)) << name; break;
        case Plant::LinkToTheVictim: EXPECT_TRUE(fs::is_symlink(name)) << name; break;
      }
      fs::remove(name);
    }
    planted_.clear();
    EXPECT_EQ(CountNamesWith(dir.Path(), ".qb-tmp-"), 0);
    EXPECT_EQ(CountNamesWith(dir.Path(), ".qb-bak-"), 0);
  }

  ScratchDir dir;
  std::vector<std::string> planted_;
  long pid_ = 0;
};

TEST_F(TemporaryNames, WhatStandsUnderTheNameStaysAndTheNextFreeNameIsTaken) {
  struct Case {
    const char* why;
    const char* format;  // of the archive edited; empty: a new archive "out.zip"
    std::vector<std::string> args;  // after the archive's options
    std::set<std::string> entries;
  } cases[] = {
      {"a new archive", "", {}, {"new.txt"}},
      {"a ZIP appended to (its old entries copied as stored)", "zip", {"append"}, {"f0.txt", "f1.txt", "f2.txt", "new.txt"}},
      {"a tar appended to (its old entries copied as stored)", "tar", {"append"}, {"f0.txt", "f1.txt", "f2.txt", "new.txt"}},
      {"a 7z appended to (through the library)", "7z", {"append"}, {"f0.txt", "f1.txt", "f2.txt", "new.txt"}},
      {"a ZIP's entry deleted", "zip", {"delete", "--only", "f1.txt"}, {"f0.txt", "f2.txt"}},
      {"a tar's entry renamed", "tar", {"rename", "--from", "f1.txt", "--to", "g.txt"}, {"f0.txt", "f2.txt", "g.txt"}},
      {"a 7z's entry deleted (through the library)", "7z", {"delete", "--only", "f1.txt"}, {"f0.txt", "f2.txt"}},
  };
  std::vector<std::pair<Plant, const char*>> kinds = {{Plant::UsersFile, "the user's files"},
                                                      {Plant::Folder, "folders"}};
#ifndef _WIN32
  kinds.emplace_back(Plant::LinkToTheVictim, "links to the victim");
#endif
  for (const Case& c : cases) {
    for (const auto& [kind, kindName] : kinds) {
      SCOPED_TRACE(std::string(c.why) + ", " + kindName + " planted");
      const std::string format = c.format;
      const std::string archive = format.empty() ? dir / "out.zip" : Fresh(format);
      fs::remove(dir / "out.zip");
      std::vector<std::string> args;
      if (format.empty()) {
        args = {"add", "--out", archive, "--base", dir.Path().string(), dir / "new.txt"};
      } else if (c.args[0] == "append") {
        args = {"add", "--format", format, "--out", archive, "--append", archive, "--base", dir.Path().string(),
                dir / "new.txt"};
      } else {
        args = {c.args[0], "--in", archive};
        args.insert(args.end(), c.args.begin() + 1, c.args.end());
      }
      const ArcRun run = RunWithPlants(args, archive, {"", "-2"}, kind);
      EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
      EXPECT_NE(run.out.find("{\"op\":\"info\",\"msg\":\"write temporary=" + JsonText(archive) + ".qb-tmp-" +
                             std::to_string(pid_) + "-3\"}\n"),
                std::string::npos)
          << run.out;
      EXPECT_FALSE(fs::is_symlink(archive));
      bool complete = false;
      EXPECT_EQ(ArchiveNames(archive, complete), c.entries);
      EXPECT_TRUE(complete);
      ExpectPlantsKept(kind);
    }
  }
}

// An interrupt takes back the temporary the run made under its free name,
// and only that: the user's files under the names before it stay.
TEST_F(TemporaryNames, AnInterruptTakesBackTheTemporaryUnderItsOwnName) {
  const std::string zip = Fresh("zip");
  const std::string before = ReadFile(zip);
  struct Case {
    const char* why;
    std::vector<std::string> args;
    std::string target;
  } cases[] = {
      {"a delete interrupted at its final move", {"delete", "--in", zip, "--only", "f1.txt"}, zip},
      {"a new archive interrupted at its final move", {"add", "--out", dir / "out.zip", dir / "new.txt"}, dir / "out.zip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const ArcRun run = RunWithPlants(c.args, c.target, {"", "-2"}, Plant::UsersFile, ",move:1:interrupt");
    EXPECT_EQ(run.exitCode, 130) << run.out << run.err;
    EXPECT_NE(run.out.find("write temporary=" + JsonText(c.target) + ".qb-tmp-" + std::to_string(pid_) + "-3\"}"),
              std::string::npos)
        << run.out;
    EXPECT_TRUE(ReadFile(zip) == before);
    EXPECT_FALSE(fs::exists(dir / "out.zip"));
    ExpectPlantsKept(Plant::UsersFile);
  }
}

}  // namespace
