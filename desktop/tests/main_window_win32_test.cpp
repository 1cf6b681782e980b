// The main-window stand-ins as the jobs and the start-up thread meet them:
// the frame publishes itself while it lives and frees the start-up report it
// receives; the updater's close window answers busy and refuses to close;
// Korean collation gives -1, 0, 1.
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "desktop/jobs/progress_window.h"
#include "desktop/jobs/startup_report.h"
#include "desktop/window/app_icons.h"
#include "desktop/window/korean_collation.h"
#include "desktop/window/main_window.h"
#include "desktop/window/updater_close_window.h"

namespace {

TEST(MainWindowStandIn, PublishesItselfTakesTheReportAndClosesWithZero) {
  EXPECT_EQ(qbzip::ActiveMainWindow(), nullptr);
  std::wstring className;
  bool sameAsJobOwner = false;
  bool reportPosted = false;
  std::thread driver([&] {
    HWND window = nullptr;
    for (int i = 0; i < 1000 && window == nullptr; ++i) {
      window = qbzip::ActiveMainWindow();
      if (window == nullptr) Sleep(10);
    }
    if (window == nullptr) return;  // creation failed: RunMainWindow has returned 1
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    className = name;
    sameAsJobOwner = qbzip::MainWindowHandle() == window;
    auto* report = new qbzip::StartupReport;
    report->heldExtensions = {L".zip", L".7z"};
    reportPosted = PostMessageW(window, WM_APP + qbzip::kStartupReportMessageOffset, 0,
                                reinterpret_cast<LPARAM>(report)) != 0;
    if (!reportPosted) delete report;
    PostMessageW(window, WM_CLOSE, 0, 0);
  });
  const int result = qbzip::RunMainWindow(L"");
  driver.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(className, L"QBZipNativeMain");
  WNDCLASSEXW registered{};
  registered.cbSize = sizeof registered;
  ASSERT_TRUE(GetClassInfoExW(GetModuleHandleW(nullptr), L"QBZipNativeMain", &registered));
  EXPECT_NE(registered.hIcon, nullptr) << "the frame shows the program's icon";
  EXPECT_NE(registered.hIconSm, nullptr);
  EXPECT_TRUE(sameAsJobOwner) << "job windows are owned by the main window";
  EXPECT_TRUE(reportPosted);
  EXPECT_EQ(qbzip::ActiveMainWindow(), nullptr) << "cleared once destroyed";
  EXPECT_EQ(qbzip::MainWindowHandle(), nullptr);
}

// This test program carries the program's icon as resource 1 (see
// CMakeLists.txt), as quorbit-zip.exe does.
TEST(AppIcons, BothSizesLoadedOnceAndKept) {
  WNDCLASSEXW first{};
  HICON small = qbzip::LoadAppIcons(first);
  ASSERT_NE(small, nullptr);
  ASSERT_NE(first.hIcon, nullptr);
  EXPECT_EQ(first.hIconSm, small);
  auto widthOf = [](HICON icon) {
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return 0L;
    BITMAP bitmap{};
    GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return bitmap.bmWidth;
  };
  EXPECT_EQ(widthOf(first.hIcon), GetSystemMetrics(SM_CXICON));
  EXPECT_EQ(widthOf(small), GetSystemMetrics(SM_CXSMICON));

  WNDCLASSEXW second{};
  EXPECT_EQ(qbzip::LoadAppIcons(second), small) << "loaded once per process";
  EXPECT_EQ(second.hIcon, first.hIcon);
}

TEST(UpdCloseWindow, OnceBusyForGoodAndNotClosable) {
  qbzip::CreateBusyUpdCloseWindow();
  qbzip::CreateBusyUpdCloseWindow();
  int windows = 0;
  HWND found = nullptr;
  while ((found = FindWindowExW(nullptr, found, qbzip::kUpdCloseWindowClass, nullptr)) != nullptr) {
    DWORD process = 0;
    GetWindowThreadProcessId(found, &process);
    if (process != GetCurrentProcessId()) continue;
    ++windows;
    EXPECT_FALSE(IsWindowVisible(found));
    const UINT busyQuery = RegisterWindowMessageW(qbzip::kBusyQueryMessage);
    EXPECT_EQ(SendMessageW(found, busyQuery, 0, 0), 1);
    SendMessageW(found, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(found)) << "a busy process ignores close requests";
  }
  EXPECT_EQ(windows, 1);
}

TEST(KoreanCollation, ThreeWayResult) {
  EXPECT_EQ(qbzip::CompareKorean(L"\uAC00", L"\uB098"), -1);  // 가 < 나
  EXPECT_EQ(qbzip::CompareKorean(L"\uD558", L"\uB2E4"), 1);   // 하 > 다
  EXPECT_EQ(qbzip::CompareKorean(L"\uAC00\uBC29", L"\uAC00\uBC29"), 0);
  EXPECT_EQ(qbzip::CompareKorean(L"", L"\uAC00"), -1);
  EXPECT_EQ(qbzip::CompareKorean(L"", L""), 0);
}

}  // namespace
