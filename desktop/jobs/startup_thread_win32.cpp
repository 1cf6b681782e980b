/*
 * Moves two heap objects across threads: the pass goes from the constructor to the new thread, the
 * report from the posting thread to the window. In both cases a unique_ptr keeps the object until
 * the call that hands it over has succeeded, so a failure frees it here. The destructor ends the
 * run with a bounded wait.
 */
#include "desktop/jobs/startup_thread.h"

#include <memory>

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

DWORD WINAPI StartupThread(void* parameter) {
  const std::unique_ptr<StartupPass> pass(static_cast<StartupPass*>(parameter));
  Sleep(kStartupDelayMs);
  if (pass != nullptr && *pass != nullptr) (*pass)();
  return 0;
}

namespace {

// Two units are enough: a longer value makes the call return the size it needs, while an unset or
// empty variable gives 0.
bool IsSet(const wchar_t* variable) {
  wchar_t value[2] = {};
  return GetEnvironmentVariableW(variable, value, 2) > 0;
}

}  // namespace

StartupThreadRun::StartupThreadRun(StartupPass pass) {
  if (IsSet(L"QB_ZIP_TREEDRAGTEST") || IsSet(L"QB_ZIP_LAYOUTDUMP")) return;
  auto held = std::make_unique<StartupPass>(pass);
  thread_ = CreateThread(nullptr, 0, StartupThread, held.get(), 0, nullptr);
  if (thread_ != nullptr) held.release();  // the thread's now
}

StartupThreadRun::~StartupThreadRun() {
  if (thread_ == nullptr) return;
  WaitForSingleObject(thread_, 30000);
  CloseHandle(thread_);
}

}  // namespace qbzip
