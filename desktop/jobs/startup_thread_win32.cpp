#include "desktop/jobs/startup_thread.h"

#include <memory>

#include "desktop/integration/system_integration.h"
#include "desktop/jobs/main_window_handles.h"
#include "desktop/jobs/startup_report.h"

namespace qbzip {

void PostStartupReport(const std::vector<std::wstring>& heldExtensions,
                       const std::vector<std::wstring>& blockedExtensions) {
  const HWND window = ActiveMainWindow();
  if (window == nullptr) return;
  auto report = std::make_unique<StartupReport>();
  report->kind = 2;
  report->heldExtensions = heldExtensions;
  report->blockedExtensions = blockedExtensions;
  if (PostMessageW(window, WM_APP + kStartupReportMessageOffset, 0, reinterpret_cast<LPARAM>(report.get()))) {
    report.release();  // the main window's now
  }
}

void RunStartupPass() {
  const ShellExtState state = EnsureShellExtension();
  EnsureWin11Menu();
  if (state.changed && !state.markerPath.empty() && !state.stamp.empty()) {
    WriteTextFileIfSet(state.markerPath, state.stamp);
  }
  const DefaultAppResult offer = FirstRunAssociations();
  if (!offer.extensions.empty() && !WasAsked(L"default")) PostStartupReport(offer.extensions, offer.blockedExtensions);
}

DWORD WINAPI StartupThread(void*) {
  Sleep(kStartupDelayMs);
  RunStartupPass();
  return 0;
}

namespace {

bool IsSet(const wchar_t* variable) {
  wchar_t value[2] = {};
  return GetEnvironmentVariableW(variable, value, 2) > 0;
}

}  // namespace

StartupThreadRun::StartupThreadRun() {
  if (IsSet(L"QB_ZIP_TREEDRAGTEST") || IsSet(L"QB_ZIP_LAYOUTDUMP")) return;
  thread_ = CreateThread(nullptr, 0, StartupThread, nullptr, 0, nullptr);
}

StartupThreadRun::~StartupThreadRun() {
  if (thread_ == nullptr) return;
  WaitForSingleObject(thread_, 30000);
  CloseHandle(thread_);
}

}  // namespace qbzip
