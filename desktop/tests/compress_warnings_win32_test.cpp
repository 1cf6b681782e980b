// A run that succeeds with an engine warning (here the fake engine's, as
// bin\quorbit-arc.exe beside this test; the real one warns so when a file
// grew or shrank while it was added): every compress job shows it, and the
// originals of such a run are kept.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "desktop/jobs/compress_run.h"
#include "desktop/jobs/compress_verbs.h"
#include "desktop/jobs/process_mode.h"
#include "desktop/jobs/win32_handles.h"
#include "desktop/tests/win32_test_support.h"
#include "desktop/window/add_to_archive.h"

namespace {

namespace fs = std::filesystem;

// Standard error of this process while `job` runs: the --no-ui messages.
std::string MessagesOf(const std::function<void()>& job) {
  qbzip::testing::CapturedStderr captured;
  job();
  return captured.Take();
}

TEST(CompressWarnings, AreShownAndKeepTheOriginals) {
  qbzip::NoUiMode = true;
  SetEnvironmentVariableW(L"QB_FAKE_ARC_DO", L"--fake-err [warn]grew:a.txt");
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const fs::path dir = fs::path(temp) / (L"qb-warnings-" + std::to_wstring(GetCurrentProcessId()));
  fs::create_directories(dir);
  const std::wstring a = (dir / L"a.txt").wstring();
  std::ofstream(dir / L"a.txt") << "alpha";

  qbzip::CompressRequest request;
  request.inputs = {a};
  request.outputPath = (dir / L"a.zip").wstring();
  request.deleteOriginals = request.testAfter = true;
  qbzip::CompressOutcome outcome;
  EXPECT_EQ(MessagesOf([&] { outcome = qbzip::RunCompressJob(request, nullptr); }),
            "[Quorbit Zip — 알림] 압축은 끝났지만 알릴 것이 있습니다:\n\na.zip: [warn]grew:a.txt\na.zip: "
            "[warn]grew:a.txt\n\n원본 파일은 지우지 않았습니다.\n");
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_TRUE(fs::exists(dir / L"a.txt"));

  int result = -1;
  EXPECT_EQ(MessagesOf([&] { result = qbzip::ZipHere({a}); }),
            "[Quorbit Zip — 알림] 압축은 끝났지만 알릴 것이 있습니다:\n\n[warn]grew:a.txt\n\n");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(MessagesOf([&] { result = qbzip::ZipEach({a}, 0); }),
            "[Quorbit Zip — 알림] 압축 1개를 끝냈지만 알릴 것이 있습니다:\n\na.zip: [warn]grew:a.txt\n\n");
  EXPECT_EQ(result, 0);

  INITCOMMONCONTROLSEX classes{sizeof classes, ICC_BAR_CLASSES};
  InitCommonControlsEx(&classes);
  qbzip::UniqueWindow frame(CreateWindowExW(0, L"STATIC", L"main", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                                            nullptr, GetModuleHandleW(nullptr), nullptr));
  HWND status = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD, 0, 0, 0, 0, frame.get(), nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  qbzip::MainWindowState main;
  main.window = frame.get();
  main.status = status;
  main.archivePath = (dir / L"old.zip").wstring();
  bool added = false;
  EXPECT_EQ(MessagesOf([&] { added = qbzip::AddFilesToArchive(main, {a}); }),
            "[Quorbit Zip — 알림] 압축은 끝났지만 알릴 것이 있습니다:\n\n[warn]grew:a.txt\n\n");
  EXPECT_TRUE(added);
  fs::remove_all(dir);
}

}  // namespace
