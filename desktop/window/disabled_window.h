// Keeps a window disabled for one scope: the main window while one of its
// jobs runs, so that nothing else starts from it while the job's progress
// window pumps the thread's messages. At the end it is enabled again and
// brought to the front.
#pragma once

#include <windows.h>

namespace qbzip {

class DisabledWindow {
 public:
  explicit DisabledWindow(HWND window) : window_(window) {
    if (window_ != nullptr) EnableWindow(window_, FALSE);
  }
  ~DisabledWindow() {
    if (window_ == nullptr) return;
    EnableWindow(window_, TRUE);
    SetForegroundWindow(window_);
  }
  DisabledWindow(const DisabledWindow&) = delete;
  DisabledWindow& operator=(const DisabledWindow&) = delete;

 private:
  HWND window_;
};

}  // namespace qbzip
