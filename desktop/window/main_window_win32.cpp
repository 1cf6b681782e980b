// The process-wide values, the saved placement and the small helpers the
// parts of the window share. The window's run is main_window_run_win32.cpp.
#include "desktop/window/main_window.h"

#include "desktop/jobs/program_path.h"
#include "desktop/jobs/settings_store.h"

namespace qbzip {

bool OleReady = false;
std::int32_t PaintCount = 0;
bool MainLoopRunning = false;
// Points at RunMessageLoop's local MSG, so the pointer holds only during that dispatch and must
// not be kept.
const MSG* DispatchedMessage = nullptr;
UniqueHandle DefaultWorkerThread;
// The open handle keeps the named mutex alive, which makes CreateMutexW report
// ERROR_ALREADY_EXISTS in a later instance.
UniqueHandle UpdaterMutexHandle;

MainWindowState* StateOf(HWND window) {
  return reinterpret_cast<MainWindowState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

void SaveWindowPlacement(const MainWindowState& state) {
  if (ReadSettingDword(L"setWinPos", 1) == 0) return;
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (!GetWindowPlacement(state.window, &placement)) return;
  // The restored rectangle, even while the window is maximized or minimized, in work-area
  // coordinates; ChooseInitialPlacement adds the monitor's offset back. A negative edge is stored
  // as its bit pattern: -8 becomes 0xFFFFFFF8.
  const RECT& normal = placement.rcNormalPosition;
  WriteSettingDword(L"winX", static_cast<std::uint32_t>(normal.left));
  WriteSettingDword(L"winY", static_cast<std::uint32_t>(normal.top));
  WriteSettingDword(L"winW", static_cast<std::uint32_t>(normal.right - normal.left));
  WriteSettingDword(L"winH", static_cast<std::uint32_t>(normal.bottom - normal.top));
  // Minimized from maximized comes back maximized as well.
  const bool maximized = placement.showCmd == SW_SHOWMAXIMIZED ||
                         (placement.showCmd == SW_SHOWMINIMIZED && (placement.flags & WPF_RESTORETOMAXIMIZED) != 0);
  WriteSettingDword(L"winMax", maximized ? 1 : 0);
}

std::wstring& LowerCased(std::wstring& text) {
  if (!text.empty()) CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

bool WideEquals(const std::wstring& a, const std::wstring& b) { return a == b; }

// Gives the folder without a trailing backslash, "C:\Apps\zip.exe" to "C:\Apps", so callers add
// their own; empty when the path has no backslash.
std::wstring ExeDirectory() {
  const std::wstring self = OwnProgramPath();
  const std::size_t slash = self.rfind(L'\\');
  if (slash == std::wstring::npos) return {};
  return self.substr(0, slash);
}

void PumpMessagesFor(DWORD milliseconds) {
  const ULONGLONG end = GetTickCount64() + milliseconds;
  while (GetTickCount64() < end) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    Sleep(15);
  }
}

void PumpUntilIdle(MainWindowState& state) {
  // The loader reports by a posted message, so this thread must keep dispatching while it waits.
  // 160 rounds of 50 ms bound the wait to about 8 seconds; the loader may still be running
  // afterwards.
  for (int round = 0; round < 160 && state.loaderThread; ++round) PumpMessagesFor(50);
  PumpMessagesFor(200);
}

}  // namespace qbzip
