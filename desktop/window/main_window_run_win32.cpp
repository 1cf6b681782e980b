// RunMainWindow: registers the class, creates and places the window, runs
// the test hooks, starts the updater and runs the UI thread's message loop;
// RunI18nProbe: the same run under the translation probe.
#include "desktop/window/main_window_run.h"

#include <windows.h>
#include <commctrl.h>
#include <ole2.h>

#include <memory>
#include <vector>

#include "catalogue/translator.h"
#include "desktop/integration/system_integration.h"
#include "desktop/integration/updater_probe.h"
#include "desktop/integration/updater_start.h"
#include "desktop/jobs/archive_naming.h"
#include "desktop/jobs/dialog_frame.h"
#include "desktop/jobs/engine_runner.h"
#include "desktop/jobs/process_mode.h"
#include "desktop/jobs/program_path.h"
#include "desktop/jobs/program_version.h"
#include "desktop/jobs/settings_store.h"
#include "desktop/window/archive_loading.h"
#include "desktop/window/main_window.h"
#include "desktop/window/main_window_layout.h"
#include "desktop/window/probe_captures.h"
#include "desktop/window/probe_hooks.h"
#include "desktop/window/probe_run.h"
#include "desktop/window/test_hooks.h"
#include "desktop/window/updater_close_window.h"

namespace qbzip {

namespace {

constexpr DWORD kProbePaintWaitMs = 10000;
constexpr DWORD kWorkerJoinMs = 30000;

bool EnvironmentHasValue(const wchar_t* name, DWORD maxLength) {
  std::vector<wchar_t> value(maxLength + 1);
  const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  return length > 0 && length <= maxLength;
}

// Where and how the window opens: the default size and position, or the
// saved placement when it is usable.
struct InitialPlacement {
  int x = CW_USEDEFAULT;
  int y = CW_USEDEFAULT;
  int width = 0;
  int height = 0;
  bool maximized = false;
};

InitialPlacement DefaultPlacement() {
  InitialPlacement placement;
  const int systemDpi = static_cast<int>(GetDpiForSystem());
  placement.width = MulDiv(1000, systemDpi, 96);
  placement.height = MulDiv(640, systemDpi, 96);
  return placement;
}

InitialPlacement ChooseInitialPlacement() {
  InitialPlacement placement = DefaultPlacement();
  if (ReadSettingDword(L"setWinPos", 1) == 0) return placement;

  SavedPlacement saved;
  saved.x = ReadSettingDword(L"winX", 0x80000000u);
  saved.y = ReadSettingDword(L"winY", 0x80000000u);
  saved.width = ReadSettingDword(L"winW", 0);
  saved.height = ReadSettingDword(L"winH", 0);
  saved.maximized = ReadSettingDword(L"winMax", 0);
  if (!PlacementValuesUsable(saved)) return placement;
  const PlacementRect rect = PlacementRectOf(saved);
  const RECT asSaved{rect.left, rect.top, rect.right, rect.bottom};
  HMONITOR monitor = MonitorFromRect(&asSaved, MONITOR_DEFAULTTONULL);
  if (monitor == nullptr) return placement;

  // The rectangle was saved in work-area coordinates; CreateWindowExW takes
  // screen coordinates.
  MONITORINFO info{};
  info.cbSize = sizeof info;
  int offsetX = 0;
  int offsetY = 0;
  if (GetMonitorInfoW(monitor, &info)) {
    offsetX = info.rcWork.left - info.rcMonitor.left;
    offsetY = info.rcWork.top - info.rcMonitor.top;
  }
  const PlacementRect onScreen = WorkAreaToScreen(rect, offsetX, offsetY);
  placement.x = onScreen.left;
  placement.y = onScreen.top;
  placement.width = onScreen.right - onScreen.left;
  placement.height = onScreen.bottom - onScreen.top;
  placement.maximized = saved.maximized != 0;
  return placement;
}

// The updater's probe window: shown off-screen without activation; its
// first painted frame proves the program can draw.
[[noreturn]] void RunProbeWindow(HWND window) {
  ShowWindow(window, SW_SHOWNOACTIVATE);
  UpdateWindow(window);
  const ULONGLONG deadline = GetTickCount64() + kProbePaintWaitMs;
  while (PaintCount <= 0 && GetTickCount64() < deadline) {
    MSG message;
    if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
      continue;
    }
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
    Sleep(15);
  }
  if (PaintCount <= 0) ExitProcess(3);
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  // A painted frame: the probe file tells the installer this build starts.
  RunUpdProbe(ProgramVersion());
}

// Only one instance checks for updates: the first to make the mutex.
void StartUpdaterOnce(HWND closeWindow) {
  UniqueHandle mutex(CreateMutexW(nullptr, TRUE, L"Local\\QuorbitZip.Updater"));
  if (!mutex) return;
  if (GetLastError() == ERROR_ALREADY_EXISTS) return;  // another instance runs the updater
  UpdaterMutexHandle = std::move(mutex);
  UpdaterConfig config;
  config.appId = "zip";
  config.version = ProgramVersion();
  config.productName = L"Quorbit Zip";
  config.closeWindow = closeWindow;
  config.busyQuery = UpdBusyMessage();
  StartUpdater(&config);
}

int RunMessageLoop() {
  MainLoopRunning = true;
  MSG message{};
  int result = 0;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    DispatchedMessage = &message;
    TranslateMessage(&message);
    DispatchMessageW(&message);
    DispatchedMessage = nullptr;
  }
  if (message.message == WM_QUIT) result = static_cast<int>(message.wParam);
  MainLoopRunning = false;
  return result;
}

void JoinDefaultWorker() {
  if (!DefaultWorkerThread) return;
  WaitForSingleObject(DefaultWorkerThread.get(), kWorkerJoinMs);
  DefaultWorkerThread.reset();
}


// The window's run; `i18nCaptures` for the translation probe's screenshot
// mode, which also sets ProbeMode.
int RunBrowserWindow(const std::wstring& path, bool i18nCaptures) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_TREEVIEW_CLASSES | ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  OleReady = SUCCEEDED(OleInitialize(nullptr));

  const bool probeWindow = IsUpdProbeRun() && !i18nCaptures;
  const wchar_t* className = probeWindow ? kProbeMainWindowClass : kMainWindowClass;

  auto state = std::make_unique<MainWindowState>();
  // The engine's start-up and the window's creation take about as long:
  // the listing starts first and the window takes it over.
  if (!path.empty() && !probeWindow && !i18nCaptures) PrestartArchiveLoader(*state, path);
  RegisterJobWindowClass(className, MainWndProc);  // a later window of the process finds it registered

  const std::wstring shellExtension = ExeDirectory() + L"\\resources\\quorbit-shellext.dll";
  const wchar_t* title = GetFileAttributesW(shellExtension.c_str()) != INVALID_FILE_ATTRIBUTES
                             ? L"Quorbit Zip"
                             : Translate(L"Quorbit Zip (네이티브 시험판)");

  InitialPlacement placement = probeWindow ? DefaultPlacement() : ChooseInitialPlacement();
  if (probeWindow) placement.x = placement.y = -32000;
  // Laid out right to left in a language written so, like every window of
  // the program.
  const DWORD extendedStyle = (probeWindow ? WS_EX_TOOLWINDOW : 0) | (IsRightToLeft() ? WS_EX_LAYOUTRTL : 0);
  HWND window = CreateWindowExW(extendedStyle, className, title, WS_OVERLAPPEDWINDOW,
                                placement.x, placement.y, placement.width, placement.height, nullptr, nullptr,
                                GetModuleHandleW(nullptr), state.get());
  if (window == nullptr) {
    StopArchiveLoader(*state);
    state.reset();
    if (OleReady) OleUninitialize();
    OleReady = false;
    return 1;
  }
  if (probeWindow) RunProbeWindow(window);

  ShowWindow(window, placement.maximized ? SW_SHOWMAXIMIZED : SW_SHOW);
  if (!path.empty()) OpenArchive(*state, path);
  if (i18nCaptures) ExitProcess(static_cast<UINT>(I18nShotDriver(*state, window)));
  if (EnvironmentHasValue(L"QB_ZIP_LAYOUTDUMP", 259)) LayoutDump(*state);
  if (EnvironmentHasValue(L"QB_ZIP_TREEDRAGTEST", 1023)) TreeDragTest(*state);

  if (!ProbeMode) {
    if (HWND closeWindow = CreateUpdCloseWindow(window)) StartUpdaterOnce(closeWindow);
  }

  const int result = RunMessageLoop();
  JoinDefaultWorker();
  state.reset();
  if (OleReady) OleUninitialize();
  OleReady = false;
  return result;
}

}  // namespace

int RunMainWindow(const std::wstring& path) {
  // The translation probe names its output file before it opens the window.
  return RunBrowserWindow(path, !TheProbeState().outputPath.empty());
}

int RunI18nProbe(const std::wstring& outputPath, const std::wstring& archivePath) {
  ProbeState& state = TheProbeState();
  state.outputPath = outputPath;
  state.hookCount = InstallTextHooks(ProbeDialogProc);
  ConfineShotsFolder(outputPath);
  SetProbeChildRule(LocateEngine(), {L"list", L"test"});
  if (state.guardBits != 3) ExitProcess(kProbeUnguardedExit);
  return RunMainWindow(archivePath);
}

}  // namespace qbzip
