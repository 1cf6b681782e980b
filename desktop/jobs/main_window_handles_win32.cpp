/*
 * Keeps two window handles in one process-wide record: a plain one for the UI thread, and an
 * atomic one that other threads may read while it changes.
 */
#include "desktop/jobs/main_window_handles.h"

#include <atomic>

namespace qbzip {

namespace {

struct MainWindowHandles {
  HWND dialogOwner = nullptr;       // UI thread
  std::atomic<HWND> active{nullptr};  // any thread
};

MainWindowHandles& Handles() {
  static MainWindowHandles handles;
  return handles;
}

}  // namespace

void SetMainWindow(HWND window) { Handles().dialogOwner = window; }
HWND MainWindowHandle() { return Handles().dialogOwner; }

HWND OwnerWindow(HWND owner) {
  const HWND candidate = owner != nullptr ? owner : MainWindowHandle();
  // IsWindow drops a handle whose window is gone; a stale `owner` gives null and does not fall
  // back to the main window.
  return candidate != nullptr && IsWindow(candidate) ? candidate : nullptr;
}

HWND ActiveMainWindow() { return Handles().active.load(); }
void SetActiveMainWindow(HWND window) { Handles().active.store(window); }

}  // namespace qbzip
