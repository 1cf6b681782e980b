// The main window as the layers below it see it: one record of two handles,
// each with its own timing. The window sets both; they live below it because
// the job windows, the start-up thread, the set-as-default worker and the
// updater's close window read them.
#pragma once

#include <windows.h>

namespace qbzip {

// The owner of the job windows and prompts: set at the start of WM_CREATE,
// null again at WM_DESTROY. UI thread only.
void SetMainWindow(HWND window);
HWND MainWindowHandle();

// The owner for a job window: `owner` when not null, else the main window;
// null when that does not name an existing window.
HWND OwnerWindow(HWND owner);

// The main window as other threads post to it: set at the end of WM_CREATE,
// null from the start of the tear-down on; posting threads skip a null one.
// Safe from any thread.
HWND ActiveMainWindow();
void SetActiveMainWindow(HWND window);

}  // namespace qbzip
