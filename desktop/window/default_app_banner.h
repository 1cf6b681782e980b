// The default-app banner under the toolbar band: offered when other programs
// hold archive extensions (the start-up report, WM_APP+2), with a button
// that makes this program the default archiver (or, when Windows protects
// some extensions, opens its default-apps page) and "나중에". Accepting runs
// the set-as-default worker on a thread of its own; its result comes back as
// WM_APP+3 and ends as a status-bar text. UI thread, except the worker.
#pragma once

#include <windows.h>

#include <memory>

#include "desktop/integration/system_integration.h"
#include "desktop/jobs/startup_report.h"
#include "desktop/window/main_window_state.h"

namespace qbzip {

// WM_APP+2 with the start-up thread's report (the caller frees it): the
// banner's texts and buttons, and the panes move down to make room.
void ShowDefaultAppBanner(MainWindowState& state, const StartupReport& report);
// Command 111: hides the banner and starts the worker, after the previous
// one has ended (or 30 s have passed).
void OnBannerAccept(MainWindowState& state);
// Command 112: hides the banner; the question counts as asked (slot 7).
void OnBannerLater(MainWindowState& state);
void HideBanner(MainWindowState& state);

// The set-as-default worker's thread procedure; the parameter is the
// blocked-known flag (non-null: true). Runs slot 5 and posts the result to
// the main window. Returns 0.
DWORD WINAPI SetDefaultWorker(void* blockedKnown);
// Posts `result` to `mainWindow` as WM_APP+3; on success the window owns it.
// False (the record freed here) when there is no window any more or the post
// fails.
bool PostDefaultAppResult(HWND mainWindow, bool blockedKnown, std::unique_ptr<DefaultAppResult> result);
// WM_APP+3 with the worker's result (the caller frees it): the status text,
// and either marking the question asked or opening the default-apps page.
void OnDefaultAppResult(MainWindowState& state, bool blockedKnown, const DefaultAppResult& result);

}  // namespace qbzip
