// The updater's own progress window (class QBUpdProgress): a status text, a
// bar and, unless the update is required, a cancel button. It lives on the
// updater thread; the download thread posts progress to it and reads its
// cancel flag.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

namespace qbzip {

inline constexpr const wchar_t* kUpdProgressClass = L"QBUpdProgress";
inline constexpr int kUpdCancelId = 0x6F3;
// Posted by the download thread: WPARAM kilobytes so far, LPARAM the total
// in kilobytes.
inline constexpr UINT kDownloadProgressMessage = WM_APP + 0x6F1;

// One per process. The handles are the updater thread's; `window` is also
// read by the download thread, hence atomic.
struct UpdProgressState {
  std::atomic<HWND> window{nullptr};
  HWND label = nullptr;
  HWND bar = nullptr;
  HWND cancelButton = nullptr;  // null when the update is required
  HFONT font = nullptr;
  std::atomic<bool> cancelRequested{false};  // never cleared
  std::atomic<bool> noCancel{false};         // closing does nothing while set
  std::uint64_t startTick = 0;               // base of the speed estimate
};
UpdProgressState& UpdProgress();

// Creates and shows the window on the calling thread.
void CreateUpdProgress(const wchar_t* productName, bool required);
// Destroys the window and its font; harmless without a window.
void CloseUpdProgress();
// Sets the status text when there is a label.
void SetUpdProgressLabel(const wchar_t* text);
// The installer runs: the installing text, a moving bar, no cancel button
// and a close box that does nothing.
void SwitchUpdProgressToInstalling();
LRESULT CALLBACK UpdProgressWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace qbzip
