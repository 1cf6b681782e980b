// A split compress ended from outside while it cuts its pieces, over the
// fake engine (bin\quorbit-arc.exe beside this test, where the jobs look for
// the engine): the pieces the run left are taken back, an earlier set of the
// same name stays, and so do the originals.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "desktop/jobs/compress_run.h"
#include "desktop/jobs/process_mode.h"
#include "desktop/tests/win32_test_support.h"

namespace {

namespace fs = std::filesystem;

std::set<std::wstring> NamesIn(const fs::path& folder) {
  std::set<std::wstring> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().wstring());
  return names;
}

TEST(CompressPieces, ARunEndedFromOutsideTakesBackOnlyItsOwnPieces) {
  qbzip::NoUiMode = true;
  qbzip::ProbeMode = false;
  const struct {
    const char* what;
    const wchar_t* engine;  // what the fake engine does
    bool cancel;
    std::string message;    // the start of what the job reports
  } cases[] = {
      {"cancelled while cutting", L"--fake-pieces 3 --fake-wait", true, ""},
      {"crashed while cutting", L"--fake-pieces 3 --fake-exit 3221225477", false, "[Quorbit Zip] 압축 실패: "},
  };
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const fs::path dir = fs::path(temp) / (L"qb-pieces-" + std::to_wstring(GetCurrentProcessId()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / L"a.txt") << "alpha";
    // An earlier split of the same name: planning moves on to "x (2).zip".
    std::ofstream(dir / L"x.zip.001") << "earlier";
    std::ofstream(dir / L"x.zip.002") << "earlier";
    SetEnvironmentVariableW(L"QB_FAKE_ARC_DO", c.engine);

    qbzip::CompressRequest request;
    request.inputs = {(dir / L"a.txt").wstring()};
    request.outputPath = (dir / L"x.zip").wstring();
    request.splitBytes = 1048576;
    request.deleteOriginals = request.testAfter = true;
    qbzip::CompressOutcome outcome;
    qbzip::testing::CapturedStderr captured;
    {
      qbzip::testing::UiScript script;
      if (c.cancel)
        script.Then([&] {
          HWND progress = qbzip::testing::ThreadProgressWindow();
          if (progress == nullptr || !fs::exists(dir / L"x (2).zip.003")) return false;
          SendMessageW(progress, WM_COMMAND, MAKEWPARAM(2, BN_CLICKED), 0);
          return true;
        });
      outcome = qbzip::RunCompressJob(request, nullptr);
      EXPECT_TRUE(script.Finished());
    }
    const std::string messages = captured.Take();
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(messages.substr(0, c.message.size()), c.message) << messages;
    if (c.message.empty()) EXPECT_EQ(messages, "");
    EXPECT_EQ(NamesIn(dir), (std::set<std::wstring>{L"a.txt", L"x.zip.001", L"x.zip.002"}));
  }
  SetEnvironmentVariableW(L"QB_FAKE_ARC_DO", nullptr);
  fs::remove_all(dir);
}

}  // namespace
