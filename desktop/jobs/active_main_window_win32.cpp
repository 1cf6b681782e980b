/*
 * Keeps one window handle in an atomic, so threads share it without a lock.
 */
#include "desktop/jobs/active_main_window.h"

#include <atomic>

namespace qbzip {

namespace {

std::atomic<HWND> activeMainWindow{nullptr};

}  // namespace

HWND ActiveMainWindow() { return activeMainWindow.load(); }
void SetActiveMainWindow(HWND window) { activeMainWindow.store(window); }

}  // namespace qbzip
