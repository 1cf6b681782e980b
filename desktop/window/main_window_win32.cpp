// Stand-in main window: an empty frame of the main window's class that
// publishes its handle, takes the start-up report and closes like the real
// one. The archive browser replaces it.
#include "desktop/window/main_window.h"

#include <atomic>
#include <memory>

#include "desktop/integration/system_integration.h"
#include "desktop/jobs/progress_window.h"
#include "desktop/jobs/startup_report.h"
#include "desktop/window/app_icons.h"

namespace qbzip {

namespace {

std::atomic<HWND> activeMainWindow{nullptr};

LRESULT CALLBACK StandInMainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_APP + kStartupReportMessageOffset:
      // The report belongs to the window from the moment it arrives.
      delete reinterpret_cast<StartupReport*>(lParam);
      return 0;
    case WM_DESTROY:
      activeMainWindow.store(nullptr);
      SetMainWindow(nullptr);
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

HWND ActiveMainWindow() { return activeMainWindow.load(); }

int RunMainWindow(const std::wstring& /*path*/) {
  const wchar_t* className = IsUpdProbeRun() ? kProbeMainWindowClass : kMainWindowClass;
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = StandInMainProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = className;
  LoadAppIcons(windowClass);
  if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return 1;

  HWND window = CreateWindowExW(0, className, L"Quorbit Zip", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                800, 560, nullptr, nullptr, windowClass.hInstance, nullptr);
  if (window == nullptr) return 1;
  activeMainWindow.store(window);
  SetMainWindow(window);
  ShowWindow(window, SW_SHOWNORMAL);

  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  activeMainWindow.store(nullptr);
  return message.message == WM_QUIT ? static_cast<int>(message.wParam) : 1;
}

int RunI18nProbe(const std::wstring& /*probeFolder*/, const std::wstring& path) {
  // The capture checks come with the translation probe.
  return RunMainWindow(path);
}

}  // namespace qbzip
