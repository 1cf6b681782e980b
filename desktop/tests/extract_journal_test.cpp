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

#ifndef _WIN32
std::vector<int> EngineChildren();
#endif

// Whether the engine has written at least `bytes` of the entry at `file`:
// it gives a file its name once it is complete, and writes it before under
// a part name of its own ("<name>.qb-part-<pid>-<n>", Windows) or with no
// name at all (natively, a file it holds open in the entry's folder).
bool WrittenAtLeast(const fs::path& file, std::uintmax_t bytes) {
  const std::string leaf = file.filename().string();
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(file.parent_path(), ec)) {
    const std::string name = item.path().filename().string();
    if (name != leaf && name.rfind(leaf + ".qb-part-", 0) != 0) continue;
    std::error_code sizeError;
    if (fs::file_size(item.path(), sizeError) >= bytes && !sizeError) return true;
  }
#ifndef _WIN32
  // An unnamed file shows among the engine's open files as
  // "<folder>/#<inode> (deleted)".
  const std::string folder = file.parent_path().string() + "/";
  for (const int child : EngineChildren()) {
    const fs::path open = "/proc/" + std::to_string(child) + "/fd";
    for (const auto& item : fs::directory_iterator(open, ec)) {
      std::error_code linkError, sizeError;
      const std::string target = fs::read_symlink(item.path(), linkError).string();
      if (linkError || target.rfind(folder, 0) != 0 || target.find('/', folder.size()) != std::string::npos ||
          target.size() < 10 || target.compare(target.size() - 10, 10, " (deleted)") != 0) {
        continue;
      }
      if (fs::file_size(item.path(), sizeError) >= bytes && !sizeError) return true;
    }
  }
#endif
  return false;
}

#ifndef _WIN32
// The processes of the engine this one started.
std::vector<int> EngineChildren() {
  std::vector<int> children;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return children;
  while (dirent* item = readdir(proc)) {
    if (item->d_name[0] < '1' || item->d_name[0] > '9') continue;  // processes only
    // Read without streams: a process that ends meanwhile fails the read.
    std::string stat(512, '\0');
    std::FILE* file = std::fopen(("/proc/" + std::string(item->d_name) + "/stat").c_str(), "rb");
    if (file == nullptr) continue;
    stat.resize(std::fread(stat.data(), 1, stat.size(), file));
    std::fclose(file);
    const std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size()) continue;
    const int parent = std::atoi(stat.c_str() + close + 4);  // after ") S "
    if (parent == getpid() && stat.substr(open + 1, close - open - 1) == "quorbit-arc") {
      children.push_back(std::atoi(item->d_name));
    }
  }
  closedir(proc);
  return children;
}
#endif

// A process of the engine started by this one, ended from outside the way a
// crash or another program ends it.
int EndEngineFromOutside() {
#ifdef _WIN32
  return testing::TerminateEngineChildren(0xC0000005);
#else
  int ended = 0;
  for (const int child : EngineChildren()) {
    if (kill(child, SIGKILL) == 0) ++ended;
  }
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

using Tree = std::map<std::string, std::string>;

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
  // A file that stands under the name of the engine's own journal before it
  // starts: ".qb-undo-<pid>" made by the engine's process itself natively,
  // one for every process id a Wine server hands out under Wine.
  std::string atEnginesPid;
  // Natively, shell commands the engine's process runs before it becomes
  // the engine ($$ is its id, which names its journal).
  std::string beforeEngine;
  // The run was done but for its last steps: it counts as done and leaves
  // this below "into" (else the destination as it was before).
  std::function<Tree(const fs::path& dest)> done;
};

// The journal names a Wine server gives its engines: process ids are
// multiples of four, the lowest free one first.
std::vector<std::string> WineJournalNames() {
  std::vector<std::string> names;
  for (int pid = 4; pid <= 6000; pid += 4) names.push_back(".qb-undo-" + std::to_string(pid));
  return names;
}

const char kStrayJournal[] = "QBUNDO1\nC 8 user.txt\n";

std::vector<DeathCase> DeathCases() {
  const std::string plain =
      Tar({{"set/", ""}, {"set/part00.bin", Part(0)}, {"set/part01.bin", Part(1)}, {"new/a/b/c.bin", Part(2)},
           {"set/part02.bin", Part(3)}, {"set/part03.bin", Part(4)}, {"set/part04.bin", Part(5)}});
  // The ninth write is the first of set/part03.bin.
  const auto inPart03 = [](const fs::path& dest) { return WrittenAtLeast(dest / "set" / "part03.bin", kFirstWrite); };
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
  const auto userFile = [](const fs::path& dest) {
    fs::create_directories(dest);
    WriteFile(dest / "user.txt", "the user's");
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
                     if (!fs::exists(dest / "a.txt", ec)) return false;
                     for (const auto& item : fs::directory_iterator(dest / "d", ec)) {
                       if (item.path().filename().string().rfind("c.txt.qb-part-", 0) == 0) return true;
                     }
                     return false;
                   }});
  // Another run's journal, or a file of its name, under the name this
  // engine takes first: never played back, and the run goes on beside it.
  for (const bool cancel : {false, true}) {
    cases.push_back({"a file under the name of the engine's journal", "plain.tar", plain, {}, "extract-write:9",
                     "dest", userFile, inPart03, cancel, kStrayJournal});
  }
  // An entry named as the engine's journal gets a free name, with
  // --overwrite too: the journal the run is killed with is still its own.
  const auto inPart00 = [](const fs::path& dest) { return WrittenAtLeast(dest / "set" / "part00.bin", kFirstWrite); };
  const auto keepFile = [](const fs::path& dest) {
    fs::create_directories(dest);
    WriteFile(dest / "keep.txt", "keep");
  };
  const std::string strayForKeep = "QBUNDO1\nC 8 keep.txt\n";
#ifdef _WIN32
  std::vector<std::pair<std::string, std::string>> named;
  for (const std::string& name : WineJournalNames()) named.push_back({name, strayForKeep});
  named.push_back({"set/part00.bin", Part(0)});
  named.push_back({"set/part01.bin", Part(1)});
  const std::string journalEntries = Tar(named);
  const std::string entriesHold = "extract-write:" + std::to_string(named.size() - 1);
  const std::string makeArchive;
#else
  const std::string journalEntries;
  const std::string entriesHold = "extract-write:2";
  // The archive is made by the engine's own process, whose id its first
  // entry's name holds.
  const std::string makeArchive =
      "m=$(mktemp -d) && mkdir \"$m/set\" && printf '%s' '" + strayForKeep + "' >\"$m/.qb-undo-$$\" && "
      "head -c 300000 /dev/zero | tr '\\0' a >\"$m/set/part00.bin\" && "
      "head -c 300000 /dev/zero | tr '\\0' b >\"$m/set/part01.bin\" && "
      "bsdtar --format ustar -cf \"$QB_TEST_ARCHIVE\" -C \"$m\" .qb-undo-$$ set/part00.bin set/part01.bin && "
      "rm -rf \"$m\"";
#endif
  for (const std::vector<std::wstring>& options : {std::vector<std::wstring>{}, {L"--overwrite"}}) {
    DeathCase entries{"entries named as the engine's journal", "journals.tar", journalEntries, options, entriesHold,
                      "dest", keepFile, inPart00};
    entries.beforeEngine = makeArchive;
    cases.push_back(entries);
  }
  // Killed while it deletes what --overwrite moved aside, after every entry
  // is written: the run is done, and the old files go.
  DeathCase finishing{"killed as it deletes the replaced files", "plain.tar", plain, {L"--overwrite"}, "remove-own:1",
                      "dest", userSet, [](const fs::path& dest) {
                        std::error_code ec;
                        for (const auto& item : fs::directory_iterator(dest, ec)) {
                          const std::string name = item.path().filename().string();
                          if (name.rfind(".qb-undo-", 0) == 0 && ReadFile(item.path()).find("\nE\n") != std::string::npos) {
                            return true;
                          }
                        }
                        return false;
                      }};
  finishing.done = [](const fs::path&) {
    Tree tree = {{"notes.txt", "notes"}, {"set", "<folder>"}, {"new", "<folder>"}, {"new/a", "<folder>"},
                 {"new/a/b", "<folder>"}};
    const char* parts[] = {"set/part00.bin", "set/part01.bin", "new/a/b/c.bin", "set/part02.bin", "set/part03.bin",
                           "set/part04.bin"};
    for (int k = 0; k < 6; ++k) {
      const std::string data = Part(k);
      tree[parts[k]] = std::to_string(data.size()) + " bytes, crc " + std::to_string(fixture::Crc32(data));
    }
    return tree;
  };
  cases.push_back(finishing);
#ifdef _WIN32
  // Entries spelled otherwise than the user's files they overwrite: each
  // comes back under the user's spelling, its folder's too.
  cases.push_back({"overwriting the user's README.txt and docs/a.txt by other spellings", "spelled.tar",
                   Tar({{"Readme.txt", Part(0)}, {"Docs/A.txt", Part(1)}, {"zz.bin", Part(2)}}), {L"--overwrite"},
                   "create:3", "dest",
                   [](const fs::path& dest) {
                     fs::create_directories(dest / "docs");
                     WriteFile(dest / "README.txt", "the user's readme");
                     WriteFile(dest / "docs" / "a.txt", "the user's a");
                   },
                   [](const fs::path& dest) { return WrittenAtLeast(dest / "docs" / "A.txt", Part(1).size()); }});
#endif
  return cases;
}

// The engine as the test starts it: natively through a shell that first
// runs the case's commands in the engine's own process.
std::wstring EngineFor(const DeathCase& c, const fs::path& scratch, const fs::path& dest, const fs::path& archive) {
  const std::wstring engine = testing::RealEnginePath();
#ifdef _WIN32
  (void)c;
  (void)scratch;
  (void)dest;
  (void)archive;
  return engine;
#else
  if (c.atEnginesPid.empty() && c.beforeEngine.empty()) return engine;
  std::string script = "#!/bin/sh\nset -e\nQB_TEST_ARCHIVE='" + archive.string() + "'\n";
  if (!c.atEnginesPid.empty()) script += "printf '%s' '" + c.atEnginesPid + "' >'" + dest.string() + "/.qb-undo-'$$\n";
  if (!c.beforeEngine.empty()) script += c.beforeEngine + "\n";
  script += "exec '" + testing::Narrow(engine) + "' \"$@\"\n";
  const fs::path wrapper = scratch / "engine.sh";
  WriteFile(wrapper, script);
  fs::permissions(wrapper, fs::perms::owner_all);
  return WideOf(wrapper);
#endif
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
#ifdef _WIN32
    for (const std::string& name : WineJournalNames()) {
      if (!c.atEnginesPid.empty()) WriteFile(dest / name, c.atEnginesPid);
    }
#endif
    auto before = Snapshot(scratch.Path() / "into");
    const std::wstring engineToRun = EngineFor(c, scratch.Path(), dest, archive);

    std::vector<std::wstring> args = {L"extract", L"--in", WideOf(archive), L"--dest", WideOf(dest)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    FaultPlanForChildren plan(c.hold + ":await=" + testing::Narrow(WideOf(scratch.Path() / "never-made")));
    bool stopped = false;
    const auto start = std::chrono::steady_clock::now();
    const EngineResult result = RunEngine(engineToRun, args, {}, [&] {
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
    EXPECT_FALSE(result.errorRead);
    if (c.done) {
      EXPECT_TRUE(result.ok) << result.error;
      Tree done;
      for (const auto& [name, content] : c.done(dest)) done[c.dest + "/" + name] = content;
      done[c.dest] = "<folder>";
      EXPECT_EQ(Snapshot(scratch.Path() / "into"), done);
      continue;
    }
    EXPECT_FALSE(result.ok);
#ifdef _WIN32
    if (!c.cancel) {
      EXPECT_EQ(result.error, "엔진이 예기치 않게 멈췄습니다(코드 0xC0000005).");
    }
#else
    // The engine's own process made it: it is the user's file as much as
    // anything that stood there before.
    if (!c.atEnginesPid.empty()) before[c.dest + "/.qb-undo-" + std::to_string(result.processId)] = c.atEnginesPid;
#endif
    EXPECT_EQ(Snapshot(scratch.Path() / "into"), before);
  }
}

// A journal as the engine writes it, one record per line; a record that
// ends in a line feed is taken as it is.
std::string Journal(const std::vector<std::string>& records) {
  std::string bytes = "QBUNDO1\n";
  for (const std::string& record : records) {
    if (record.back() == '\n') {
      bytes += record;
      continue;
    }
    // "<kind> [<numbers> ]<name>": the length goes before the name.
    const int numbers = record[0] == 'I' ? 4 : (record[0] == 'P' || record[0] == 'M') ? 1 : 0;
    std::size_t name = 0;
    for (int k = 0; k <= numbers; ++k) name = record.find(' ', name) + 1;
    bytes += record.substr(0, name) + std::to_string(record.size() - name) + " " + record.substr(name) + "\n";
  }
  return bytes;
}

// A move aside that gives the user's spelling of the name.
std::string MovedAside(int number, const std::string& name, const std::string& spelling) {
  return "M " + std::to_string(number) + " " + std::to_string(name.size()) + " " + name + " " +
         std::to_string(spelling.size()) + " " + spelling + "\n";
}

// The identity record of the file at `path` under `name`, without its
// length; `createdOff` and `writtenOff` are added to its two times.
std::string Identity(const fs::path& path, const std::string& name, std::uint64_t createdOff = 0,
                     std::uint64_t writtenOff = 0) {
  OwnFileIdentity identity;
  EXPECT_TRUE(OwnFileIdentityOf(WideOf(path), identity)) << path;
  return "I " + std::to_string(identity.volume) + " " + std::to_string(identity.file) + " " +
         std::to_string(identity.created + createdOff) + " " + std::to_string(identity.written + writtenOff) + " " +
         name;
}

TEST(UnfinishedExtract, TheJournalIsReadOnlyWhereItIsWhole) {
  using Kind = JournalStep::Kind;
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<Kind> kinds;
  } cases[] = {
      {"every kind",
       Journal({"C a.txt", "F d", "P 2 d/e/f.txt", "M 7 b.txt", MovedAside(8, "d/C.txt", "D/c.txt"),
                "I 12 18446744073709551615 7 0 a.txt"}) +
           "E\n",
       {Kind::RemoveFile, Kind::RemoveFolder, Kind::RemoveParents, Kind::PutBack, Kind::PutBack, Kind::Identity,
        Kind::Finished}},
      {"a spelling that climbs, is absolute or is not as deep as the name",
       Journal({MovedAside(1, "a.txt", "../a.txt"), MovedAside(2, "a.txt", "/a.txt"), MovedAside(3, "d/a.txt", "a.txt"),
                MovedAside(4, "a.txt", "d/a.txt"), MovedAside(5, "a.txt", ""), "C b.txt"}),
       {Kind::RemoveFile}},
      {"a spelling cut short", Journal({"C a.txt"}) + "M 1 5 a.txt 9 A.t", {Kind::RemoveFile}},
      {"nothing after the end", Journal({"C a.txt"}) + "E\n" + Journal({"C b.txt"}).substr(8), {Kind::RemoveFile, Kind::Finished}},
      {"an identity beyond 64 bits", Journal({"C a.txt", "I 1 18446744073709551616 0 0 a.txt"}), {Kind::RemoveFile}},
      {"an identity short of a time", Journal({"C a.txt", "I 1 2 3 5 a.txt\n"}), {Kind::RemoveFile}},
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
  // The spelling the user's file had; the name itself where none is given.
  const std::vector<JournalStep> moves = ParseExtractJournal(Journal({"M 7 b.txt", MovedAside(8, "d/C.txt", "D/c.txt")}));
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0].spelling, (std::vector<std::wstring>{L"b.txt"}));
  EXPECT_EQ(moves[1].parts, (std::vector<std::wstring>{L"d", L"C.txt"}));
  EXPECT_EQ(moves[1].spelling, (std::vector<std::wstring>{L"D", L"c.txt"}));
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
  // What took the name after the run made it and lost it, or a name the
  // run never got to know its file by: the user's.
  WriteFile(dest / "taken.txt", "the user's, made after the run's");
  WriteFile(dest / "unknown.txt", "the user's");
  WriteFile(dest / "put.txt", "the user's new one");
  WriteFile(dest / "put.txt.qb-bak-4242-5", "the user's old one");
  std::vector<std::string> records = {
      // Folders made on the way are noted before the file in them.
      "C ../outside.txt", "F full",       "P 2 made/deep/x.bin", "P 3 made/deep/x.bin", "C made/deep/x.bin",
      Identity(dest / "made" / "deep" / "x.bin", "made/deep/x.bin"),
      "M 1 other.txt",    "M 3 back.txt", "C back.txt", Identity(dest / "back.txt", "back.txt"), "M 9 keep.txt",
      "F keep.txt",          "C full",
      "C taken.txt", Identity(dest / "keep.txt", "taken.txt"), "C unknown.txt", "M 5 put.txt",
  };
#ifndef _WIN32
  // A folder swapped for a link: never walked through.
  fs::create_directories(scratch.Path() / "elsewhere");
  WriteFile(scratch.Path() / "elsewhere" / "victim.txt", "victim");
  fs::create_directory_symlink(scratch.Path() / "elsewhere", dest / "link");
  records.push_back("C link/victim.txt");
  records.push_back("P 1 link/victim.txt");
#endif
  WriteFile(dest / ".qb-undo-4242", Journal(records) + "C 40 cut");

  UndoUnfinishedExtract(WideOf(dest), ".qb-undo-4242", pid, {});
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
                                                       {"dest/back.txt", "user's back"},
                                                       {"dest/taken.txt", "the user's, made after the run's"},
                                                       {"dest/unknown.txt", "the user's"},
                                                       {"dest/put.txt", "the user's new one"},
                                                       {"dest/put.txt.qb-bak-4242-5", "the user's old one"}}));
}

TEST(UnfinishedExtract, AFileIsTheRunsOnlyWhileItsIndexAndBothTimesMatch) {
  // A later file may get the index of the run's deleted one (Wine on ext4,
  // FAT and exFAT volumes): only the times tell them apart.
  struct Case {
    const char* name;
    std::uint64_t createdOff, writtenOff;
    bool removed;
  } cases[] = {
      {"same.txt", 0, 0, true},
      {"created-later.txt", 1, 0, false},
      {"written-later.txt", 0, 1, false},
  };
  ScratchFolder scratch;
  const fs::path dest = scratch.Path() / "dest";
  fs::create_directories(dest);
  std::vector<std::string> records;
  for (const Case& c : cases) {
    WriteFile(dest / c.name, "there now");
    records.push_back(std::string("C ") + c.name);
    records.push_back(Identity(dest / c.name, c.name, c.createdOff, c.writtenOff));
  }
  WriteFile(dest / ".qb-undo-4242", Journal(records));
  UndoUnfinishedExtract(WideOf(dest), ".qb-undo-4242", 4242, {});
  for (const Case& c : cases) EXPECT_EQ(fs::exists(dest / c.name), !c.removed) << c.name;
  EXPECT_FALSE(fs::exists(dest / ".qb-undo-4242"));

  const std::vector<JournalStep> steps = ParseExtractJournal(Journal({"I 1 2 3 4 a.txt"}));
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_TRUE(steps[0].identity == (OwnFileIdentity{1, 2, 3, 4}));
}

TEST(UnfinishedExtract, APartFileOfTheRunGoesEvenBeforeItsIdentityIsRecorded) {
  // The engine 4242 records a part name before it makes the file there, and
  // its identity only after, as it is made: a part of its own form is its
  // own either way, whatever its times became as the run wrote it, unless
  // another file took its place. Any other name needs its identity.
  struct Case {
    const char* name;
    const char* identity;  // whose identity the journal gives it: "" none
    bool removed;
  } cases[] = {
      {"a.txt.qb-part-4242-1", "", true},
      {"d/b.txt.qb-part-4242-12", "", true},
      {"c.txt.qb-part-4242-2", "self", true},
      {"i.txt.qb-part-4242-4", "self, written since", true},
      {"e.txt.qb-part-4242-3", "other.txt", false},
      {"f.txt.qb-part-999-1", "", false},
      {"g.txt.qb-part-4242-", "", false},
      {"h.txt.qb-part-4242-1x", "", false},
      {".qb-part-4242-1", "", true},  // a long name cut to nothing but the ending
      {"plain.txt", "", false},
  };
  ScratchFolder scratch;
  const fs::path dest = scratch.Path() / "dest";
  fs::create_directories(dest / "d");
  WriteFile(dest / "other.txt", "the user's");
  std::vector<std::string> records;
  for (const Case& c : cases) {
    WriteFile(dest / c.name, "part");
    records.push_back(std::string("C ") + c.name);
    const std::string whose = c.identity;
    if (whose == "self") records.push_back(Identity(dest / c.name, c.name));
    if (whose == "self, written since") records.push_back(Identity(dest / c.name, c.name, 1, 1));
    if (whose == "other.txt") records.push_back(Identity(dest / whose, c.name));
  }
  WriteFile(dest / ".qb-undo-4242", Journal(records));
  UndoUnfinishedExtract(WideOf(dest), ".qb-undo-4242", 4242, {});
  for (const Case& c : cases) EXPECT_EQ(fs::exists(dest / c.name), !c.removed) << c.name;
  EXPECT_EQ(ReadFile(dest / "other.txt"), "the user's");
}

TEST(UnfinishedExtract, ABackupGoesBackUnderTheUsersSpellingOnlyWhereTheNameIsFree) {
  ScratchFolder scratch;
  const fs::path dest = scratch.Path() / "dest";
  fs::create_directories(dest);
  // The entry Readme.txt moved the user's README.txt aside and made its own
  // file; the playback takes that away and gives the user's file its name.
  WriteFile(dest / "Readme.txt.qb-bak-4242-1", "the user's readme");
  WriteFile(dest / "Readme.txt", "the run's");
  // taken.txt went aside, and another program put its own file there.
  WriteFile(dest / "taken.txt.qb-bak-4242-2", "the user's old one");
  WriteFile(dest / "taken.txt", "another program's");
  // twice.txt was being moved aside as the engine died: the file had its
  // backup name as a second one and had not lost its first.
  WriteFile(dest / "twice.txt", "the user's, by two names");
  fs::create_hard_link(dest / "twice.txt", dest / "twice.txt.qb-bak-4242-4");
  std::vector<std::string> records = {MovedAside(1, "Readme.txt", "README.txt"), "C Readme.txt",
                                      Identity(dest / "Readme.txt", "Readme.txt"), "M 2 taken.txt", "M 4 twice.txt"};
  Tree expected = {{"README.txt", "the user's readme"},
                   {"taken.txt", "another program's"},
                   {"taken.txt.qb-bak-4242-2", "the user's old one"},
                   {"twice.txt", "the user's, by two names"}};
#ifdef _WIN32
  // Folders too: the entry Docs/A.txt reached the user's docs/a.txt.
  fs::create_directories(dest / "docs");
  WriteFile(dest / "docs" / "A.txt.qb-bak-4242-3", "the user's a");
  records.push_back(MovedAside(3, "Docs/A.txt", "docs/a.txt"));
  expected["docs"] = "<folder>";
  expected["docs/a.txt"] = "the user's a";
#endif
  WriteFile(dest / ".qb-undo-4242", Journal(records));
  const ExtractPlayback playback = UndoUnfinishedExtract(WideOf(dest), ".qb-undo-4242", 4242, {});
  EXPECT_FALSE(playback.finished);
  EXPECT_EQ(Snapshot(dest), expected);
  EXPECT_EQ(playback.keptBackups, std::vector<std::wstring>{WideOf(dest / "taken.txt.qb-bak-4242-2")});
}

TEST(UnfinishedExtract, AFileAnotherProgramPutAtAMovedAsideNameStaysAndItsBackupIsNamed) {
  // The run overwrote the user's mine1.txt and is held as it makes its
  // second file; meanwhile another program puts its own mine1.txt in place
  // by a rename; then the engine is ended from outside.
  const std::wstring engine = testing::RealEnginePath();
  ASSERT_FALSE(engine.empty()) << "QB_ARC_EXE is not set";
  ScratchFolder scratch;
  const fs::path archive = scratch.Path() / "two.tar";
  WriteFile(archive, Tar({{"mine1.txt", "the run's"}, {"zz.txt", "z"}}));
  const fs::path dest = scratch.Path() / "dest";
  fs::create_directories(dest);
  WriteFile(dest / "mine1.txt", "the user's");
  const auto backups = [&dest] {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(dest, ec)) {
      if (item.path().filename().string().rfind("mine1.txt.qb-bak-", 0) == 0) found.push_back(item.path());
    }
    return found;
  };
  FaultPlanForChildren plan("create:2:await=" + testing::Narrow(WideOf(scratch.Path() / "never-made")));
  bool ended = false;
  const auto start = std::chrono::steady_clock::now();
  const EngineResult result = RunEngine(
      engine, {L"extract", L"--in", WideOf(archive), L"--dest", WideOf(dest), L"--overwrite"}, {}, [&] {
        if (ended) return false;
        const bool late = std::chrono::steady_clock::now() - start > std::chrono::minutes(4);
        std::error_code ec;
        bool held = backups().size() == 1 && fs::exists(dest / "mine1.txt", ec) &&
                    ReadFile(dest / "mine1.txt") == "the run's";
#ifdef _WIN32
        // And done with mine1.txt, whose handle would refuse the rename: the
        // second file's part is in the journal.
        bool nextPart = false;
        for (const auto& item : fs::directory_iterator(dest, ec)) {
          const std::string name = item.path().filename().string();
          if (name.rfind(".qb-undo-", 0) == 0 && ReadFile(item.path()).find("zz.txt.qb-part-") != std::string::npos) {
            nextPart = true;
          }
        }
        held = held && nextPart;
#endif
        if (!held && !late) return false;
        EXPECT_FALSE(late) << "the engine never reached the hold";
        WriteFile(scratch.Path() / "other.tmp", "another program's");
        fs::rename(scratch.Path() / "other.tmp", dest / "mine1.txt");
        ended = EndEngineFromOutside() == 1;
        return false;
      });
  ASSERT_TRUE(ended);
  EXPECT_FALSE(result.ok);
  const std::vector<fs::path> left = backups();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(ReadFile(dest / "mine1.txt"), "another program's");
  EXPECT_EQ(ReadFile(left[0]), "the user's");
  EXPECT_EQ(result.keptBackups, std::vector<std::wstring>{WideOf(left[0])});
  EXPECT_FALSE(fs::exists(dest / "zz.txt"));
}

TEST(UnfinishedExtract, OnlyTheJournalItsOwnEngineAnnouncedIsPlayedBack) {
  struct Case {
    const char* announced;
    const wchar_t* name;  // empty: not a journal of the engine 77
  } cases[] = {
      {".qb-undo-77", L".qb-undo-77"},   {".qb-undo-77-2", L".qb-undo-77-2"}, {".qb-undo-77-9999", L".qb-undo-77-9999"},
      {"", L""},                         {".qb-undo-78", L""},                {".qb-undo-770", L""},
      {".qb-undo-77-1", L""},            {".qb-undo-77-02", L""},             {".qb-undo-77-x", L""},
      {".qb-undo-77-", L""},             {".qb-undo-77-99999", L""},          {"../.qb-undo-77", L""},
      {".qb-undo-77/../x", L""},         {".qb-undo-77\\..\\x", L""},         {"/tmp/.qb-undo-77", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(AnnouncedJournalName(c.announced, 77), c.name) << c.announced;

  // A journal left by another run under the name this engine would take:
  // its records name the user's file, even by that file's identity.
  ScratchFolder scratch;
  const fs::path dest = scratch.Path() / "dest";
  fs::create_directories(dest);
  WriteFile(dest / "user.txt", "the user's");
  const std::string stray = Journal({"C user.txt", Identity(dest / "user.txt", "user.txt")});
  WriteFile(dest / ".qb-undo-77", stray);
  const RunUndoPlan plan = PlanRunUndo({L"extract", L"--in", L"a.zip", L"--dest", WideOf(dest)});
  EngineResult died;
  died.processId = 77;
  UndoUnfinishedRun(plan, died);
  EXPECT_EQ(ReadFile(dest / "user.txt"), "the user's");
  EXPECT_EQ(ReadFile(dest / ".qb-undo-77"), stray);
  // Announced by the run's own engine, it is its record.
  died.extractJournal = ".qb-undo-77";
  UndoUnfinishedRun(plan, died);
  EXPECT_FALSE(fs::exists(dest / "user.txt"));
  EXPECT_FALSE(fs::exists(dest / ".qb-undo-77"));
}

TEST(UnfinishedExtract, AnEngineEndedAfterItsDoneLineIsDoneAndLeavesNoJournal) {
  // The engine writes its done line, then removes its finished journal: an
  // end from outside in between leaves the journal, one after it nothing.
  struct Case {
    const char* what;
    std::string journal;  // empty: none left
    bool journalGoes;
  } cases[] = {
      {"a finished journal left", Journal({"C a.txt", "M 1 b.txt"}) + "E\n", true},
      {"no journal left", "", true},
      {"a journal that is not finished is no record of this run", Journal({"C a.txt"}), false},
  };
  for (const Case& c : cases) {
    for (const std::int32_t exitCode : {1, static_cast<std::int32_t>(0xC0000005u)}) {
      SCOPED_TRACE(std::string(c.what) + ", exit code " + std::to_string(exitCode));
      ScratchFolder scratch;
      const fs::path dest = scratch.Path() / "dest";
      fs::create_directories(dest);
      WriteFile(dest / "a.txt", "extracted");
      WriteFile(dest / "b.txt", "extracted");
      WriteFile(dest / "b.txt.qb-bak-77-1", "the replaced one");
      if (!c.journal.empty()) WriteFile(dest / ".qb-undo-77", c.journal);
      const RunUndoPlan plan = PlanRunUndo({L"extract", L"--in", L"a.zip", L"--dest", WideOf(dest)});
      EngineResult ended;
      ended.processId = 77;
      ended.exitCode = exitCode;
      ended.doneRead = true;
      ended.extractJournal = ".qb-undo-77";
      FinishEngineResult(ended, false, true, "");
      UndoUnfinishedRun(plan, ended);
      EXPECT_TRUE(ended.ok);
      EXPECT_EQ(ended.error, "");
      Tree expected = {{"a.txt", "extracted"}, {"b.txt", "extracted"}, {"b.txt.qb-bak-77-1", "the replaced one"}};
      if (!c.journal.empty() && c.journalGoes) expected.erase("b.txt.qb-bak-77-1");
      if (!c.journalGoes) expected[".qb-undo-77"] = c.journal;
      EXPECT_EQ(Snapshot(dest), expected);
    }
  }

  // Through the runner: an engine that wrote its done line and was then
  // killed (exit code 1) with its finished journal still there.
  ScratchFolder scratch;
  const fs::path dest = scratch.Path() / "dest";
  fs::create_directories(dest);
  WriteFile(dest / "a.txt", "extracted");
  WriteFile(scratch.Path() / "journal", Journal({"C a.txt"}) + "E\n");
  const EngineResult result =
      RunEngine(testing::FakeEnginePath(), {L"extract", L"--in", L"a.zip", L"--dest", WideOf(dest), L"--fake-journal",
                                            WideOf(scratch.Path() / "journal"), L"--fake-out",
                                            L"{\"op\":\"done\",\"ok\":true}", L"--fake-exit", L"1"});
  EXPECT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(Snapshot(dest), (Tree{{"a.txt", "extracted"}}));
  // Other jobs still need the engine's exit code 0 after the done line.
  const EngineResult add = RunEngine(testing::FakeEnginePath(), {L"add", L"--out", WideOf(scratch.Path() / "x.zip"),
                                                                L"--fake-out", L"{\"op\":\"done\",\"ok\":true}",
                                                                L"--fake-exit", L"1"});
  EXPECT_FALSE(add.ok);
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
  WriteFile(FsPath(made) / "mine.txt", "mine");
  const std::string planted = Journal({"C mine.txt", Identity(FsPath(made) / "mine.txt", "mine.txt")});
  WriteFile(FsPath(made) / ".qb-undo-77", planted);
  EngineResult refused = died;
  refused.errorRead = true;
  refused.extractJournal = ".qb-undo-77";
  UndoUnfinishedRun(plan, refused);
  EXPECT_EQ(ReadFile(FsPath(made) / "mine.txt"), "mine");
  EXPECT_EQ(ReadFile(FsPath(made) / ".qb-undo-77"), planted);
  fs::remove(FsPath(made) / "mine.txt");
  fs::remove(FsPath(made) / ".qb-undo-77");
  UndoUnfinishedRun(plan, died);
  EXPECT_FALSE(fs::exists(scratch.Path() / "there" / "new"));
  EXPECT_TRUE(fs::exists(scratch.Path() / "there"));
}

}  // namespace
}  // namespace qbzip
