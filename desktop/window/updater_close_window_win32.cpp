#include "desktop/window/updater_close_window.h"

#include <windows.h>

namespace qbzip {

namespace {

LRESULT CALLBACK UpdCloseProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  static const UINT busyQuery = RegisterWindowMessageW(kBusyQueryMessage);
  // A process that runs a job is busy until it ends, and does not close.
  if (message == busyQuery && busyQuery != 0) return 1;
  if (message == WM_CLOSE) return 0;
  return DefWindowProcW(window, message, wParam, lParam);
}

bool ThisProcessHasUpdCloseWindow() {
  HWND window = nullptr;
  while ((window = FindWindowExW(nullptr, window, kUpdCloseWindowClass, nullptr)) != nullptr) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId()) return true;
  }
  return false;
}

HWND CreateCloseWindow(HWND owner) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = UpdCloseProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kUpdCloseWindowClass;
  RegisterClassExW(&windowClass);
  // A plain hidden top-level window (not message-only), so that peers can
  // find it by class.
  return CreateWindowExW(WS_EX_TOOLWINDOW, kUpdCloseWindowClass, L"", WS_POPUP, 0, 0, 0, 0, owner, nullptr,
                         windowClass.hInstance, nullptr);
}

}  // namespace

void CreateBusyUpdCloseWindow() {
  if (ThisProcessHasUpdCloseWindow()) return;
  CreateCloseWindow(nullptr);
}

// Stand-in until the browser's close coordination exists: the same window
// (answers busy, refuses to close), so the updater has its window.
HWND CreateUpdCloseWindow(HWND owner) { return CreateCloseWindow(owner); }

}  // namespace qbzip
