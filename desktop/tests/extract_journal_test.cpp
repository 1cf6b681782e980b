// What an extraction that dies leaves, and how the desktop takes it back:
// the real engine stopped part-way through its fault seam, which holds it at
// a chosen write (awaiting a file that never comes), then ended from outside (SIGKILL natively, TerminateProcess
// with an access-violation code under Wine) or cancelled; afterwards the
// destination must hold exactly what it held before. Then the journal's
// reader against journals no engine would write.
#include "desktop/jobs/extract_journal.h"

#include "desktop/jobs/engine_run_steps.h"
#include "desktop/jobs/engine_runner.h"
#include "desktop/tests/engine_test_support.h"
#include "engine/readers/tests/fixture_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace qbzip {
namespace {

namespace fs = std::filesystem;
using testing::FsPath;
using testing::ReadFile;
using testing::ScratchFolder;
using testing::WideOf;
using testing::WriteFile;

// Every file and folder below `root`, by relative path: the content of a
// file (its size and a checksum when it is long), "<folder>" for a folder.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> tree;
  std::error_code ec;
  if (!fs::exists(root, ec)) return tree;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = testing::Narrow(it->path().lexically_relative(root).generic_wstring());
    std::string content = it->is_directory() ? "<folder>" : ReadFile(it->path());
    if (content.size() > 64) content = std::to_string(content.size()) + " bytes, crc " + std::to_string(fixture::Crc32(content));
    tree[name] = content;
  }
  return tree;
}

std::string Octal(std::uint64_t value, std::size_t width) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*llo", static_cast<int>(width - 1), static_cast<unsigned long long>(value));
  return std::string(text, width - 1) + '\0';
}

// A ustar archive of (name, data) members; a name ending in "/" is a folder.
// The same name may come twice, as in a tar that was appended to.
std::string Tar(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string out;
  for (const auto& [name, data] : members) {
    const bool folder = name.back() == '/';
    std::string header(512, '\0');
    header.replace(0, name.size(), name);
    header.replace(100, 8, Octal(folder ? 0755 : 0644, 8));
    header.replace(108, 8, Octal(0, 8));
    header.replace(116, 8, Octal(0, 8));
    header.replace(124, 12, Octal(folder ? 0 : data.size(), 12));
    header.replace(136, 12, Octal(1700000000, 12));
    header.replace(148, 8, std::string(8, ' '));
    header[156] = folder ? '5' : '0';
    header.replace(257, 8, std::string("ustar\0" "00", 8));
    unsigned sum = 0;
    for (unsigned char c : header) sum += c;
    header.replace(148, 8, Octal(sum, 7) + ' ');
    out += header;
    if (!folder) {
      out += data;
      out.append((512 - data.size() % 512) % 512, '\0');
    }
  }
  out.append(1024, '\0');
  return out;
}

// More than one write of the engine's 256 KiB buffer per entry, so that a
// hold in an entry leaves it cut short under its real name.
std::string Part(int k) { return std::string(300000, static_cast<char>('a' + k)); }
constexpr std::uintmax_t kFirstWrite = 262144;

// A process of the engine started by this one, ended from outside the way a
// crash or another program ends it.
int EndEngineFromOutside() {
#ifdef _WIN32
  return testing::TerminateEngineChildren(0xC0000005);
#else
  int ended = 0;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return 0;
  while (dirent* item = readdir(proc)) {
    if (item->d_name[0] < '1' || item->d_name[0] > '9') continue;  // processes only
    const std::string stat = ReadFile(fs::path("/proc") / item->d_name / "stat");
    const std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size()) continue;
    const int parent = std::atoi(stat.c_str() + close + 4);  // after ") S "
    if (parent == getpid() && stat.substr(open + 1, close - open - 1) == "quorbit-arc" &&
        kill(std::atoi(item->d_name), SIGKILL) == 0) {
      ++ended;
    }
  }
  closedir(proc);
  return ended;
#endif
}

// QB_ARC_TEST_FAIL for the engines started meanwhile.
class FaultPlanForChildren {
 public:
  explicit FaultPlanForChildren(const std::string& plan) { Set(plan.c_str()); }
  ~FaultPlanForChildren() { Set(nullptr); }

 private:
  static void Set(const char* plan) {
#ifdef _WIN32
    SetEnvironmentVariableA("QB_ARC_TEST_FAIL", plan);
#else
    if (plan != nullptr) setenv("QB_ARC_TEST_FAIL", plan, 1);
    else unsetenv("QB_ARC_TEST_FAIL");
#endif
  }
};

struct DeathCase {
  const char* what;
  std::string archiveName;
  std::string archive;
  std::vector<std::wstring> options;  // after --in and --dest
  std::string hold;                   // the step of the seam that stops the engine
  std::string dest;                   // below the scratch folder; missing when it does not exist yet
  std::function<void(const fs::path& dest)> userFiles;
  // True once the engine stands at the hold (what it wrote so far is there).
  std::function<bool(const fs::path& dest)> held;
  bool cancel = false;  // the user's Cancel instead of an outside end
};

std::vector<DeathCase> DeathCases() {
  const std::string plain =
      Tar({{"set/", ""}, {"set/part00.bin", Part(0)}, {"set/part01.bin", Part(1)}, {"new/a/b/c.bin", Part(2)},
           {"set/part02.bin", Part(3)}, {"set/part03.bin", Part(4)}, {"set/part04.bin", Part(5)}});
  // The ninth write is the first of set/part03.bin.
  const auto inPart03 = [](const fs::path& dest) {
    std::error_code ec;
    return fs::file_size(dest / "set" / "part03.bin", ec) >= kFirstWrite && !ec;
  };
  const auto userSet = [](const fs::path& dest) {
    fs::create_directories(dest / "set");
    for (int k = 0; k < 5; ++k) WriteFile(dest / "set" / ("part0" + std::to_string(k) + ".bin"), "mine " + std::to_string(k));
    WriteFile(dest / "notes.txt", "notes");
  };
  const auto someUserFiles = [](const fs::path& dest) {
    fs::create_directories(dest / "set");
    WriteFile(dest / "set" / "mine.txt", "mine");
    WriteFile(dest / "keep.txt", "keep");
  };
  std::vector<DeathCase> cases;
  cases.push_back({"new files beside the user's", "plain.tar", plain, {}, "extract-write:9", "dest",
                   someUserFiles, inPart03});
  cases.push_back({"cancelled", "plain.tar", plain, {}, "extract-write:9", "dest", someUserFiles, inPart03,
                   true});
  cases.push_back({"into a destination the run made", "plain.tar", plain, {}, "extract-write:9", "made/here",
                   nullptr, inPart03});
  // Under --overwrite the user's files went aside first; part01 is written
  // twice, as in an appended tar, so its first backup is the user's.
  cases.push_back({"overwriting, a name written twice", "twice.tar",
                   Tar({{"set/part00.bin", Part(0)}, {"set/part01.bin", Part(1)}, {"set/part01.bin", Part(2)},
                        {"set/part02.bin", Part(3)}, {"set/part03.bin", Part(4)}, {"set/part04.bin", Part(5)}}),
                   {L"--overwrite"}, "extract-write:9", "dest", userSet, inPart03});
  // The engine's own EGG path writes partial files and renames them.
  cases.push_back({"an EGG through the engine's own reader", "four.egg",
                   fixture::EggArchive({fixture::EggItem{"a.txt", "A"}, fixture::EggItem{"b.txt", "B"},
                                        fixture::EggItem{"d/c.txt", "C"}, fixture::EggItem{"d/e.txt", "E"}}),
                   {L"--overwrite"}, "part-write:3", "dest",
                   [](const fs::path& dest) {
                     fs::create_directories(dest);
                     WriteFile(dest / "b.txt", "mine");
                   },
                   [](const fs::path& dest) {
                     std::error_code ec;
                     for (auto it = fs::recursive_directory_iterator(dest, ec); it != fs::recursive_directory_iterator();
                          ++it) {
                       if (it->path().extension() == ".qbz-part" && fs::exists(dest / "a.txt")) return true;
                     }
                     return false;
                   }});
  return cases;
}

TEST(UnfinishedExtract, AnEngineEndedPartWayLeavesTheDestinationAsItWas) {
  const std::wstring engine = testing::RealEnginePath();
  ASSERT_FALSE(engine.empty()) << "QB_ARC_EXE is not set";
  for (const DeathCase& c : DeathCases()) {
    SCOPED_TRACE(c.what);
    ScratchFolder scratch;
    const fs::path archive = scratch.Path() / c.archiveName;
    WriteFile(archive, c.archive);
    const fs::path dest = scratch.Path() / "into" / FsPath(Utf8ToUtf16(c.dest.c_str()));
    if (c.userFiles) c.userFiles(dest);
    const auto before = Snapshot(scratch.Path() / "into");

    std::vector<std::wstring> args = {L"extract", L"--in", WideOf(archive), L"--dest", WideOf(dest)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    FaultPlanForChildren plan(c.hold + ":await=" + testing::Narrow(WideOf(scratch.Path() / "never-made")));
    bool stopped = false;
    const auto start = std::chrono::steady_clock::now();
    const EngineResult result = RunEngine(engine, args, {}, [&] {
      if (stopped) return c.cancel;
      // Never reached when the seam holds: a guard against a test that
      // would otherwise wait for ever.
      const bool late = std::chrono::steady_clock::now() - start > std::chrono::minutes(4);
      if (!c.held(dest) && !late) return false;
      EXPECT_FALSE(late) << "the engine never reached the hold";
      stopped = c.cancel || EndEngineFromOutside() == 1;
      return c.cancel;
    });
    ASSERT_TRUE(stopped);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.errorRead);
#ifdef _WIN32
    if (!c.cancel) {
      EXPECT_EQ(result.error, "엔진이 예기치 않게 멈췄습니다(코드 0xC0000005).");
    }
#endif
    EXPECT_EQ(Snapshot(scratch.Path() / "into"), before);
  }
}

// A journal as the engine writes it, one record per line.
std::string Journal(const std::vector<std::string>& records) {
  std::string bytes = "QBUNDO1\n";
  for (const std::string& record : records) {
    // "<kind> [<n> ]<name>": the length goes before the name.
    const std::size_t name = record.find(' ', record[0] == 'P' || record[0] == 'M' ? 2 : 0) + 1;
    bytes += record.substr(0, name) + std::to_string(record.size() - name) + " " + record.substr(name) + "\n";
  }
  return bytes;
}

TEST(UnfinishedExtract, TheJournalIsReadOnlyWhereItIsWhole) {
  using Kind = JournalStep::Kind;
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<Kind> kinds;
  } cases[] = {
      {"every kind", Journal({"C a.txt", "F d", "P 2 d/e/f.txt", "M 7 b.txt"}),
       {Kind::RemoveFile, Kind::RemoveFolder, Kind::RemoveParents, Kind::PutBack}},
      {"the zeros after the last record", Journal({"C a.txt"}) + std::string(4096, '\0'), {Kind::RemoveFile}},
      {"no header", "C 5 a.txt\n", {}},
      {"another header", "QBUNDO2\nC 5 a.txt\n", {}},
      {"cut short in the name", Journal({"C a.txt"}) + "C 9 b.t", {Kind::RemoveFile}},
      {"cut short in the length", Journal({"C a.txt"}) + "C 1", {Kind::RemoveFile}},
      {"a length that runs past the line", "QBUNDO1\nC 3 a.txt\nC 1 b\n", {}},
      {"an unknown kind ends the list", Journal({"C a.txt", "X b.txt", "C c.txt"}), {Kind::RemoveFile}},
#ifdef _WIN32
      {"a name with a line feed, no name on Windows", "QBUNDO1\nC 3 a\nb\n", {}},
#else
      {"a name with a line feed", "QBUNDO1\nC 3 a\nb\n", {Kind::RemoveFile}},
#endif
      {"climbing", Journal({"C ../outside.txt", "C a/../../x", "C a.txt"}), {Kind::RemoveFile}},
      {"absolute", Journal({"C /etc/passwd", "C //server/share/x", "C a.txt"}), {Kind::RemoveFile}},
      {"empty and dot parts", Journal({"C ", "C a//b", "C ./a", "C a/.", "C a/"}), {}},
      {"folders above the destination", Journal({"P 1 a", "P 2 a/b", "P 0 a/b", "P 1 a/b"}), {Kind::RemoveParents}},
      {"a NUL in a name", std::string("QBUNDO1\nC 3 a\0b\n", 16), {}},
#ifdef _WIN32
      {"names Windows reads as others",
       Journal({"C ..\\x", "C c:x", "C a.txt:stream", "C .. /x", "C a. /b", "C a?b", "C a\\b"}), {Kind::RemoveFile}},
#endif
  };
  for (const Case& c : cases) {
    std::vector<Kind> kinds;
    for (const JournalStep& step : ParseExtractJournal(c.bytes)) kinds.push_back(step.kind);
    EXPECT_EQ(kinds, c.kinds) << c.what;
  }
}

TEST(UnfinishedExtract, AHostileJournalTouchesNothingTheRunDidNotMake) {
  ScratchFolder scratch;
  const fs::path dest = scratch.Path() / "dest";
  const std::uint32_t pid = 4242;
  fs::create_directories(dest / "full");
  fs::create_directories(dest / "made" / "deep");
  WriteFile(scratch.Path() / "outside.txt", "outside");
  WriteFile(dest / "keep.txt", "keep");
  WriteFile(dest / "full" / "in.txt", "in");
  WriteFile(dest / "made" / "deep" / "x.bin", "run");
  WriteFile(dest / "other.txt", "user");
  WriteFile(dest / "other.txt.bak", "not the engine's backup");
  WriteFile(dest / "back.txt", "run");
  WriteFile(dest / "back.txt.qb-bak-4242-3", "user's back");
  std::vector<std::string> records = {
      // Folders made on the way are noted before the file in them.
      "C ../outside.txt", "F full",       "P 2 made/deep/x.bin", "P 3 made/deep/x.bin", "C made/deep/x.bin",
      "M 1 other.txt",    "M 3 back.txt", "M 9 keep.txt",        "F keep.txt",          "C full",
  };
#ifndef _WIN32
  // A folder swapped for a link: never walked through.
  fs::create_directories(scratch.Path() / "elsewhere");
  WriteFile(scratch.Path() / "elsewhere" / "victim.txt", "victim");
  fs::create_directory_symlink(scratch.Path() / "elsewhere", dest / "link");
  records.push_back("C link/victim.txt");
  records.push_back("P 1 link/victim.txt");
#endif
  WriteFile(dest / FsPath(ExtractJournalName(pid)), Journal(records) + "C 40 cut");

  UndoUnfinishedExtract(WideOf(dest), pid, {});
  auto tree = Snapshot(scratch.Path());
#ifndef _WIN32
  EXPECT_EQ(tree["elsewhere/victim.txt"], "victim");
  EXPECT_EQ(tree.erase("elsewhere"), 1u);
  EXPECT_EQ(tree.erase("elsewhere/victim.txt"), 1u);
  EXPECT_EQ(tree.erase("dest/link"), 1u);
#endif
  EXPECT_EQ(tree, (std::map<std::string, std::string>{{"outside.txt", "outside"},
                                                       {"dest", "<folder>"},
                                                       {"dest/keep.txt", "keep"},
                                                       {"dest/full", "<folder>"},
                                                       {"dest/full/in.txt", "in"},
                                                       {"dest/other.txt", "user"},
                                                       {"dest/other.txt.bak", "not the engine's backup"},
                                                       {"dest/back.txt", "user's back"}}));
}

TEST(UnfinishedExtract, OnlyFoldersThatWereMissingGoAndOnlyWhenEmpty) {
  ScratchFolder scratch;
  fs::create_directories(scratch.Path() / "there");
  const std::wstring made = WideOf(scratch.Path() / "there" / "new" / "deeper");
  const RunUndoPlan plan = PlanRunUndo({L"extract", L"--in", L"a.zip", L"--dest", made});
  EXPECT_EQ(plan.extractDest, made);
  EXPECT_EQ(plan.madeFolders, (std::vector<std::wstring>{made, WideOf(scratch.Path() / "there" / "new")}));
  EXPECT_TRUE(PlanRunUndo({L"extract", L"--in", L"a.zip", L"--dest", WideOf(scratch.Path())}).madeFolders.empty());
  EXPECT_TRUE(PlanRunUndo({L"list", L"--in", L"a.zip"}).extractDest.empty());

  // Something else was put in the made folder meanwhile: it stays, with it.
  fs::create_directories(FsPath(made));
  WriteFile(FsPath(made) / "foreign.txt", "x");
  EngineResult died;
  died.processId = 77;
  UndoUnfinishedRun(plan, died);
  EXPECT_TRUE(fs::exists(FsPath(made) / "foreign.txt"));
  fs::remove(FsPath(made) / "foreign.txt");
  // An engine that wrote its error line took its writes back itself: a
  // journal found then (one it refused to take over, say) is not played.
  const std::string planted = Journal({"C mine.txt"});
  WriteFile(FsPath(made) / FsPath(ExtractJournalName(died.processId)), planted);
  WriteFile(FsPath(made) / "mine.txt", "mine");
  EngineResult refused = died;
  refused.errorRead = true;
  UndoUnfinishedRun(plan, refused);
  EXPECT_EQ(ReadFile(FsPath(made) / "mine.txt"), "mine");
  EXPECT_EQ(ReadFile(FsPath(made) / FsPath(ExtractJournalName(died.processId))), planted);
  fs::remove(FsPath(made) / "mine.txt");
  fs::remove(FsPath(made) / FsPath(ExtractJournalName(died.processId)));
  UndoUnfinishedRun(plan, died);
  EXPECT_FALSE(fs::exists(scratch.Path() / "there" / "new"));
  EXPECT_TRUE(fs::exists(scratch.Path() / "there"));
}

}  // namespace
}  // namespace qbzip
