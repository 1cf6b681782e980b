// The main window as other threads see it. The window sets it; the start-up
// thread, the set-as-default worker and the updater's close window post to
// it, so it lives below the window.
#pragma once

#include <windows.h>

namespace qbzip {

// The main window as other threads post to it: set at the end of WM_CREATE,
// null from the start of the tear-down on; posting threads skip a null one.
// Safe from any thread. (MainWindowHandle() of the job windows is the owner
// of dialogs, a separate value.)
HWND ActiveMainWindow();
void SetActiveMainWindow(HWND window);

}  // namespace qbzip
