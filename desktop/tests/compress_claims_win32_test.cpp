// A new archive's name stays its job's own while the engine runs. The job
// held here is quorbit-zip.exe --zip-here beside this test, whose engine is
// the fake (bin\quorbit-arc.exe), held until this test makes a file it
// waits on and then moving its archive over the name as the engine's final
// move does. Meanwhile another program writes under the name, a second
// --zip-here runs (the installed programs, with the real engine), or a
// new-archive job of this process (over the fake too) deletes its originals.
#include <windows.h>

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

class CompressClaimsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Installed().empty()) << "QB_INSTALLED_DIR is not set";
    qbzip::NoUiMode = true;
    qbzip::ProbeMode = false;
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // No blanks: the fake's switches come through one variable, split at them.
    root_ = fs::path(temp) / (L"qb-claims-" + std::to_wstring(GetCurrentProcessId())) / test->name();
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

TEST_F(CompressClaimsTest, NothingThatAppearsUnderTheNameDuringAZipHereIsReplaced) {
  const Files before = {{L"data\\a.txt", "alpha"}, {L"data.txt", "text"}};
  const Meanwhile cases[] = {
      {"another program makes the name as a new file",
       [](const fs::path& w) {
         qbzip::UniqueHandle file(CreateFileW((w / L"data.zip").wstring().c_str(), GENERIC_WRITE, 0, nullptr,
                                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
         EXPECT_FALSE(file) << "data.zip was free while the job that chose it ran";
         EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
         DWORD written = 0;
         if (file) WriteFile(file.get(), "the user's", 10, &written, nullptr);
       },
       {{L"data\\a.txt", "alpha"}, {L"data.txt", "text"}, {L"data.zip", "job-A"}},
       L""},
      {"a second --zip-here of data.txt",
       [](const fs::path& w) {
         const ProgramRun run = RunZip(Installed() / L"quorbit-zip.exe", {L"--zip-here", (w / L"data.txt").wstring()});
         EXPECT_EQ(run.exitCode, 0u) << run.errors;
         EXPECT_EQ(run.errors, "");
         EXPECT_EQ(EntriesOf(w / L"data (2).zip"), std::vector<std::string>{"data.txt"});
       },
       {{L"data\\a.txt", "alpha"}, {L"data.txt", "text"}, {L"data.zip", "job-A"}},
       L"data (2).zip"},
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
         EXPECT_EQ(outcome.singleArchive, (w / L"data (2).zip").wstring()) << "not the name it wrote";
       },
       {{L"data\\a.txt", "alpha"}, {L"data.zip", "job-A"}, {L"data (2).zip", "job-B"}},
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
TEST_F(CompressClaimsTest, ALaterJobsNameTakenAfterPlanningIsFollowedByTheNextFreeOne) {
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

}  // namespace
