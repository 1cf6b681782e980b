// The progress window every archive job shows while the engine runs, the
// process-wide busy count and the main window's handle as the default owner
// of job windows.
//
// Jobs run on the UI thread and block inside RunEngine; the program stays
// responsive only because the progress window pumps the thread's messages,
// at every SetProgress and at every pass of the runner's loop through the
// cancel test from ProgressCancelTest. A job goes:
//
//   unsigned char cancelled = 0;
//   ProgressWindow progress(title, &cancelled, owner);
//   progress.SetProgress(firstText, -1);
//   EngineResult result = RunEngine(engine, args, onEvent, ProgressCancelTest(progress));
//   progress.CloseProgress();          // before any message box
//   if (cancelled) ... silent; else if (!result.ok) ReportMessage(...)
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "desktop/jobs/main_window_handles.h"  // SetMainWindow, MainWindowHandle, OwnerWindow

namespace qbzip {

// One "QBZipProgress" window: a text line, a bar and a Cancel button. Owned
// by the job that shows it (as a rule a local), living no longer than that
// job's engine run. Cancel, the close box and Alt+F4 set the cancel byte to 1
// and leave the window up until the job closes it; Esc does nothing.
struct ProgressWindow {
  HWND window = nullptr;  // null when it could not be created, or after closing
  HWND label = nullptr;
  HWND bar = nullptr;
  HFONT font = nullptr;                  // label and button font; deleted on closing
  unsigned char* cancelFlag = nullptr;   // the caller's cancel byte; may be null
  bool countsAsBusy = false;             // true until the busy count was lowered again

  // Shows the window at once, owned by OwnerWindow(owner) (always on top when
  // that is null). The title is shown as given: pass a finished, translated
  // title. A window that cannot be created leaves the job running without one
  // (SetProgress and the pumping then do nothing) but still counting as busy.
  ProgressWindow(const std::wstring& title, unsigned char* cancelFlag, HWND owner);
  ~ProgressWindow();  // CloseProgress
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;

  // Shows the text and the percent (0..100; negative: endless marquee), then
  // dispatches the thread's pending messages.
  void SetProgress(const std::wstring& text, std::int32_t percent);
  // Destroys the window and the font and lowers the busy count; any number of
  // calls lower it once.
  void CloseProgress();
};

// Dispatches all pending messages of the calling thread while the progress
// window exists; does nothing otherwise. A quit message met on the way is
// posted again, so the program's own loop still ends.
void PumpProgressMessages(ProgressWindow& progress);

// The standard cancel test for RunEngine's shouldCancel: on every pass it
// pumps the progress window's messages (so the window repaints, moves and
// answers Cancel while the engine runs), then says whether the cancel byte is
// set. The progress window must outlive the run.
std::function<bool()> ProgressCancelTest(ProgressWindow& progress);

// The percent a progress event stands for: i * 100 / n, or -1 (marquee)
// when n is 0 or negative.
std::int32_t ProgressPercent(std::int64_t i, std::int64_t n);

// The busy count (not a copy): the program is busy while it is above 0. Every
// ProgressWindow raises it for its lifetime; other long modal work (drag-out)
// raises and lowers it itself. UI thread only.
std::int32_t& IsBusy();

// The window procedure of "QBZipProgress".
LRESULT CALLBACK ProgressWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace qbzip
