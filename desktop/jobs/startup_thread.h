// The start-up thread of a start without a job switch: one pass, shortly
// after start, over the Explorer integration (shell extension, Windows 11
// command, first-run associations), ending, when extensions are held by
// other programs and the question was not asked before, in a StartupReport
// posted to the main window (WM_APP+2). The integration lies above the jobs:
// the program hands its pass in (RunStartupPass,
// desktop/integration/integration_services.h).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace qbzip {

// What the thread runs after its wait.
using StartupPass = void (*)();

// The thread procedure; returns 0. Waits `kStartupDelayMs` first, then runs
// the pass `parameter` holds: a new StartupPass, which it deletes.
inline constexpr DWORD kStartupDelayMs = 1200;
DWORD WINAPI StartupThread(void* parameter);

// Posts a StartupReport with copies of the lists to the main window; without
// a main window nothing is posted, and a failed post frees the record.
void PostStartupReport(const std::vector<std::wstring>& heldExtensions,
                       const std::vector<std::wstring>& blockedExtensions);

// The thread for one start without a job switch, running `pass`: started on
// construction (unless QB_ZIP_TREEDRAGTEST or QB_ZIP_LAYOUTDUMP holds a
// value: those runs test the window alone), waited for at most 30 s on
// destruction, after the main window has closed, and its handle closed
// whether or not it ended.
class StartupThreadRun {
 public:
  explicit StartupThreadRun(StartupPass pass);
  ~StartupThreadRun();
  StartupThreadRun(const StartupThreadRun&) = delete;
  StartupThreadRun& operator=(const StartupThreadRun&) = delete;
  bool Started() const { return thread_ != nullptr; }

 private:
  HANDLE thread_ = nullptr;
};

}  // namespace qbzip
