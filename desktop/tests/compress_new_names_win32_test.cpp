// A new archive's final move replaces nothing: what appears under its
// planned name while the engine runs stays, and the archive goes under the
// next free name, which the job reports, tests and opens. The job held here
// is quorbit-zip.exe --zip-here beside this test, whose engine is the fake
// (bin\quorbit-arc.exe), held until this test makes a file it waits on and
// then moving its archive as the engine's final move does; or the
// installed quorbit-zip.exe with the real engine, held before its final
// move by the fault plan. Meanwhile another program writes under the name,
// a second --zip-here runs, a new-archive job of this process deletes its
// originals, or the job is killed.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "desktop/jobs/argument_quoting.h"
#include "desktop/jobs/compress_run.h"
#include "desktop/jobs/engine_runner.h"
#include "desktop/jobs/process_mode.h"
#include "desktop/jobs/utf8.h"
#include "desktop/jobs/win32_handles.h"
#include "desktop/tests/win32_test_support.h"
#include "desktop/tests/zip_verb_support.h"

namespace {

namespace fs = std::filesystem;
using qbzip::testing::ProgramRun;
using Files = std::map<std::wstring, std::string>;

fs::path Installed() { return qbzip::testing::InstalledPrograms(); }

fs::path ThisFolder() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return fs::path(self).parent_path();
}

ProgramRun RunZip(const fs::path& program, const std::vector<std::wstring>& arguments) {
  return qbzip::testing::RunQuorbitZip(program, arguments);
}

using qbzip::testing::EntriesOf;

bool WaitFor(const fs::path& path) {
  for (int waited = 0; waited < 60000; waited += 20) {
    if (fs::exists(path)) return true;
    Sleep(20);
  }
  return false;
}

class CompressNewNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Installed().empty()) << "QB_INSTALLED_DIR is not set";
    qbzip::NoUiMode = true;
    qbzip::ProbeMode = false;
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // No blanks: the fake's switches come through one variable, split at them.
    root_ = fs::path(temp) / (L"qb-new-names-" + std::to_wstring(GetCurrentProcessId())) / test->name();
    fs::remove_all(root_);
    w_ = root_ / L"w";
    fs::create_directories(w_);
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"QB_FAKE_ARC_DO", nullptr);
    std::error_code error;
    for (int attempt = 0; attempt < 50; ++attempt) {
      fs::remove_all(root_, error);
      if (!error) return;
      Sleep(100);
    }
  }

  fs::path Make(const std::wstring& relative, const std::string& bytes) {
    const fs::path path = w_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Every file below w with its bytes.
  Files FilesOfW() const {
    Files files;
    for (const auto& entry : fs::recursive_directory_iterator(w_)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      files[fs::relative(entry.path(), w_).wstring()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
  }

  fs::path root_;
  fs::path w_;
};

// What another program does while the first job's engine is held, and
// what w holds once both are done.
struct Meanwhile {
  const char* what;
  std::function<void(const fs::path& w)> act;
  Files after;
  std::wstring realArchive;  // made by the real engine: read back by its entries in `act`
};

TEST_F(CompressNewNamesTest, NothingThatAppearsUnderTheNameDuringAZipHereIsReplaced) {
  const Files before = {{L"data\\a.txt", "alpha"}, {L"data.txt", "text"}};
  const Meanwhile cases[] = {
      {"another program makes the name as a new file",
       [](const fs::path& w) {
         qbzip::UniqueHandle file(CreateFileW((w / L"data.zip").wstring().c_str(), GENERIC_WRITE, 0, nullptr,
                                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
         EXPECT_TRUE(file) << "the job left a file of its own under the name";
         DWORD written = 0;
         if (file) WriteFile(file.get(), "the user's", 10, &written, nullptr);
       },
       {{L"data\\a.txt", "alpha"}, {L"data.txt", "text"}, {L"data.zip", "the user's"}, {L"data (2).zip", "job-A"}},
       L""},
      {"a second --zip-here of data.txt",
       [](const fs::path& w) {
         const ProgramRun run = RunZip(Installed() / L"quorbit-zip.exe", {L"--zip-here", (w / L"data.txt").wstring()});
         EXPECT_EQ(run.exitCode, 0u) << run.errors;
         EXPECT_EQ(run.errors, "");
         EXPECT_EQ(EntriesOf(w / L"data.zip"), std::vector<std::string>{"data.txt"});
       },
       {{L"data\\a.txt", "alpha"}, {L"data.txt", "text"}, {L"data (2).zip", "job-A"}},
       L"data.zip"},
      // Its originals go only once its own archive is there.
      {"a new-archive job of data.txt that deletes its originals",
       [](const fs::path& w) {
         SetEnvironmentVariableW(L"QB_FAKE_ARC_DO", L"--fake-write-out job-B --fake-check-in");
         qbzip::CompressRequest request;
         request.inputs = {(w / L"data.txt").wstring()};
         request.outputPath = (w / L"data.zip").wstring();
         request.deleteOriginals = request.testAfter = true;
         qbzip::testing::CapturedStderr captured;
         const qbzip::CompressOutcome outcome = qbzip::RunCompressJob(request, nullptr);
         EXPECT_EQ(outcome.exitCode, 0);
         EXPECT_EQ(captured.Take(), "");
         EXPECT_EQ(outcome.singleArchive, (w / L"data.zip").wstring()) << "not the name it wrote";
       },
       {{L"data\\a.txt", "alpha"}, {L"data.zip", "job-B"}, {L"data (2).zip", "job-A"}},
       L""},
  };
  for (const Meanwhile& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(w_);
    for (const auto& [name, bytes] : before) Make(name, bytes);
    const fs::path go = root_ / L"go";
    fs::remove(go);
    fs::remove(root_ / L"go.held");

    SetEnvironmentVariableW(L"QB_FAKE_ARC_DO", (L"--fake-hold " + go.wstring() + L" --fake-write-out job-A").c_str());
    ProgramRun held;
    std::thread job([&] { held = RunZip(ThisFolder() / L"quorbit-zip.exe", {L"--zip-here", (w_ / L"data").wstring()}); });
    const bool running = WaitFor(root_ / L"go.held");
    EXPECT_TRUE(running) << "the held job's engine did not start";
    SetEnvironmentVariableW(L"QB_FAKE_ARC_DO", nullptr);
    if (running) c.act(w_);
    std::ofstream(go) << "go";
    job.join();
    EXPECT_EQ(held.exitCode, 0u) << held.errors;
    EXPECT_EQ(held.errors, "");

    Files files = FilesOfW();
    if (!c.realArchive.empty()) {
      EXPECT_EQ(files.erase(c.realArchive), 1u) << "the second archive is gone";
    }
    EXPECT_EQ(files, c.after);
  }
}

// The plan of a request that makes one archive per input names them all at
// once; a name taken between that and its own run is followed by the next
// free one, and the tests afterwards read the archives really written.
TEST_F(CompressNewNamesTest, ALaterJobsNameTakenAfterPlanningIsFollowedByTheNextFreeOne) {
  Make(L"x.txt", "one");
  Make(L"x.doc", "two");
  const fs::path go = root_ / L"go";
  SetEnvironmentVariableW(L"QB_FAKE_ARC_DO",
                          (L"--fake-hold " + go.wstring() + L" --fake-write-out job --fake-check-in").c_str());
  qbzip::CompressRequest request;
  request.inputs = {(w_ / L"x.txt").wstring(), (w_ / L"x.doc").wstring()};
  request.onePerItem = true;
  request.testAfter = true;
  qbzip::CompressOutcome outcome;
  qbzip::testing::CapturedStderr captured;
  {
    qbzip::testing::UiScript script;
    // While the first job runs, another program makes the second job's
    // planned name: an empty file of its own.
    script.Then([&] {
      if (!fs::exists(root_ / L"go.held")) return false;
      std::ofstream(w_ / L"x (2).zip");
      std::ofstream(go) << "go";
      return true;
    });
    outcome = qbzip::RunCompressJob(request, nullptr);
    EXPECT_TRUE(script.Finished());
  }
  EXPECT_EQ(captured.Take(), "");
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(FilesOfW(), (Files{{L"x.txt", "one"}, {L"x.doc", "two"}, {L"x.zip", "job"}, {L"x (2).zip", ""},
                               {L"x (3).zip", "job"}}));
}

// The real engine, held by the fault plan just before its final move, while
// quorbit-zip.exe --zip-here waits on it. The engine's pid is in its
// temporary's name.
class HeldZipHere {
 public:
  explicit HeldZipHere(const fs::path& go) {
    SetEnvironmentVariableW(L"QB_ARC_TEST_FAIL", (L"move:1:await=" + go.wstring()).c_str());
  }
  ~HeldZipHere() { SetEnvironmentVariableW(L"QB_ARC_TEST_FAIL", nullptr); }
  HeldZipHere(const HeldZipHere&) = delete;
  HeldZipHere& operator=(const HeldZipHere&) = delete;
};

// The installed quorbit-zip.exe --zip-here of `path`, run with the real engine.
std::wstring ZipHereCommand(const fs::path& path) {
  return qbzip::QuoteArg((Installed() / L"quorbit-zip.exe").wstring()) + L" --no-ui --zip-here " +
         qbzip::QuoteArg(path.wstring());
}

// The engine's temporary beside `archive`, once there; its pid in `pid`.
bool FindTemporary(const fs::path& archive, DWORD& pid) {
  const std::wstring prefix = archive.filename().wstring() + L".qb-tmp-";
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(archive.parent_path(), error)) {
    const std::wstring name = entry.path().filename().wstring();
    if (name.rfind(prefix, 0) != 0) continue;
    pid = static_cast<DWORD>(std::wcstoul(name.c_str() + prefix.size(), nullptr, 10));
    return pid != 0;
  }
  return false;
}

void Kill(DWORD pid) {
  qbzip::UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
  ASSERT_TRUE(process) << "no process " << pid;
  TerminateProcess(process.get(), 1);
  WaitForSingleObject(process.get(), 10000);
}

// Another program saves into the name as most programs do (opening the file
// there, or making it, and writing) while the real job runs: its bytes stay.
TEST_F(CompressNewNamesTest, AProgramsSaveUnderTheNameDuringARealZipHereIsKept) {
  Make(L"data\\a.txt", "alpha");
  const fs::path go = root_ / L"go";
  HeldZipHere hold(go);
  bool saved = false;
  const ProgramRun run = qbzip::testing::RunProgram(
      {}, ZipHereCommand(w_ / L"data"), {}, [&](DWORD) {
        DWORD engine = 0;
        if (saved || !FindTemporary(w_ / L"data.zip", engine)) return;
        qbzip::UniqueHandle file(CreateFileW((w_ / L"data.zip").wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        EXPECT_TRUE(file && WriteFile(file.get(), "PRECIOUS user file", 18, &written, nullptr));
        file.reset();
        std::ofstream(go) << "go";
        saved = true;
      });
  EXPECT_TRUE(saved) << "the engine made no temporary";
  EXPECT_EQ(run.exitCode, 0u) << run.errors;
  EXPECT_EQ(run.errors, "");
  Files files = FilesOfW();
  EXPECT_EQ(EntriesOf(w_ / L"data (2).zip"), (std::vector<std::string>{"data/", "data/a.txt"}));
  EXPECT_EQ(files.erase(L"data (2).zip"), 1u);
  EXPECT_EQ(files, (Files{{L"data\\a.txt", "alpha"}, {L"data.zip", "PRECIOUS user file"}}));
}

// The engine a job started: the quorbit-arc.exe whose parent is `job`.
bool FindEngineOf(DWORD job, DWORD& engine) {
  qbzip::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot || snapshot.get() == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ParentProcessID == job && _wcsicmp(entry.szExeFile, L"quorbit-arc.exe") == 0) {
      engine = entry.th32ProcessID;
      return true;
    }
  }
  return false;
}

// A user's own file under the name the engine's temporary would take: the
// engine, held before its first creation while the file is made under its
// pid, writes into another name, and the user's file stays as it was.
TEST_F(CompressNewNamesTest, AUsersFileUnderTheTemporarysNameIsKept) {
  Make(L"data\\a.txt", "alpha");
  const fs::path go = root_ / L"go";
  SetEnvironmentVariableW(L"QB_ARC_TEST_FAIL", (L"create:1:await=" + go.wstring()).c_str());
  struct PlanGuard {
    ~PlanGuard() { SetEnvironmentVariableW(L"QB_ARC_TEST_FAIL", nullptr); }
  } planGuard;
  std::wstring mine;
  const ProgramRun run = qbzip::testing::RunProgram({}, ZipHereCommand(w_ / L"data"), {}, [&](DWORD job) {
    DWORD engine = 0;
    if (!mine.empty() || !FindEngineOf(job, engine)) return;
    mine = L"data.zip.qb-tmp-" + std::to_wstring(engine);
    std::ofstream(w_ / mine, std::ios::binary) << "the user's own file";
    std::ofstream(go) << "go";
  });
  ASSERT_FALSE(mine.empty()) << "the engine was not found";
  EXPECT_EQ(run.exitCode, 0u) << run.errors;
  EXPECT_EQ(run.errors, "");
  Files files = FilesOfW();
  EXPECT_EQ(EntriesOf(w_ / L"data.zip"), (std::vector<std::string>{"data/", "data/a.txt"}));
  EXPECT_EQ(files.erase(L"data.zip"), 1u);
  EXPECT_EQ(files, (Files{{L"data\\a.txt", "alpha"}, {mine, "the user's own file"}}));
}

// A job killed while its engine runs leaves no empty archive under the
// name: killed with its engine, nothing but the engine's temporary; killed
// alone, the archive its engine finished.
TEST_F(CompressNewNamesTest, AKilledZipHereLeavesNoEmptyArchiveOfItsOwn) {
  for (const bool engineToo : {true, false}) {
    SCOPED_TRACE(engineToo ? "the job and its engine killed" : "the job killed alone");
    fs::remove_all(w_);
    Make(L"data\\a.txt", "alpha");
    const fs::path go = root_ / L"go";
    fs::remove(go);
    HeldZipHere hold(go);
    DWORD engine = 0;
    bool killed = false;
    qbzip::testing::RunProgram(
        {}, ZipHereCommand(w_ / L"data"), {}, [&](DWORD job) {
          if (killed || !FindTemporary(w_ / L"data.zip", engine)) return;
          Kill(job);
          // The engine left alone goes on and ends.
          if (engineToo) {
            Kill(engine);
          } else {
            std::ofstream(go) << "go";
          }
          killed = true;
        });
    ASSERT_TRUE(killed) << "the engine made no temporary";
    if (engineToo) {
      const std::wstring temporary = L"data.zip.qb-tmp-" + std::to_wstring(engine);
      Files files = FilesOfW();
      EXPECT_EQ(files.erase(temporary), 1u);
      EXPECT_EQ(files, (Files{{L"data\\a.txt", "alpha"}}));
      fs::remove(w_ / temporary);
      continue;
    }
    bool ended = false;
    for (int waited = 0; waited < 60000 && !ended; waited += 50) {
      qbzip::UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, engine));
      ended = !process || WaitForSingleObject(process.get(), 50) == WAIT_OBJECT_0;
    }
    EXPECT_TRUE(ended);
    Files files = FilesOfW();
    EXPECT_EQ(EntriesOf(w_ / L"data.zip"), (std::vector<std::string>{"data/", "data/a.txt"}));
    EXPECT_EQ(files.erase(L"data.zip"), 1u);
    EXPECT_EQ(files, (Files{{L"data\\a.txt", "alpha"}}));
  }
}

}  // namespace
