// The default-app banner under the toolbar: offered when other programs hold
// archive extensions, and the worker that sets this program as default.
#pragma once

#include <windows.h>

#include "desktop/integration/system_integration.h"
#include "desktop/jobs/startup_report.h"
#include "desktop/window/main_window_state.h"

namespace qbzip {

// WM_APP+2 with the start-up thread's report (the caller frees it).
void ShowDefaultAppBanner(MainWindowState& state, const StartupReport& report);
void OnBannerAccept(MainWindowState& state);  // command 111
void OnBannerLater(MainWindowState& state);   // command 112
void HideBanner(MainWindowState& state);
// The set-as-default worker's thread procedure; the parameter is the
// blocked-known flag (non-zero: true). Returns 0.
DWORD WINAPI SetDefaultWorker(void* blockedKnown);
// WM_APP+3 with the worker's result (the caller frees it).
void OnDefaultAppResult(MainWindowState& state, bool blockedKnown, const DefaultAppResult& result);

}  // namespace qbzip
