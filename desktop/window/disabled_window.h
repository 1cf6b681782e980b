// Keeps the main window disabled while one of its jobs runs, so that nothing
// else starts from it while the job's windows pump the thread's messages.
// A window that was disabled already is left to whoever disabled it.
#pragma once

#include <windows.h>

namespace qbzip {

class DisabledWindow {
 public:
  explicit DisabledWindow(HWND window) : window_(window) {
    if (window_ != nullptr && IsWindowEnabled(window_)) {
      EnableWindow(window_, FALSE);
      disabled_ = true;
    }
  }
  ~DisabledWindow() { Restore(); }
  DisabledWindow(const DisabledWindow&) = delete;
  DisabledWindow& operator=(const DisabledWindow&) = delete;

  // Enables it again (once). Called before the job's own window closes, the
  // activation returns to it.
  void Restore() {
    if (disabled_) EnableWindow(window_, TRUE);
    disabled_ = false;
  }

 private:
  HWND window_;
  bool disabled_ = false;
};

}  // namespace qbzip
