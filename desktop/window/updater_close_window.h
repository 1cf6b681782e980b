// The hidden "QBZipUpdClose" window every instance owns, through which a
// running update asks whether any instance is busy and closes the idle ones.
//
//   busy query  registered message "Quorbit.QbUpd.Busy", lParam 0; wParam 0
//               asks about this instance and, when it is idle, about every
//               other one (500 ms each; silence counts as busy); wParam 1
//               about this instance only. Result 1 busy, 0 idle.
//   close       WM_CLOSE, wParam 0; lParam 0 from the updater, which this
//               window forwards (tagged 0x51425A55, posted) to every other
//               instance's close window. Each window then closes its main
//               window at the first 500 ms tick at which the instance is
//               idle, and gives up after 90 s.
//
// A normal instance creates it for its main window (owned by it, destroyed
// with it); an instance that runs a job switch creates it in verb mode,
// busy until the process ends and deaf to close requests. UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>

#include "desktop/window/updater_close_rules.h"

namespace qbzip {

// Creates this instance's close window (registering its class the first
// time) owned by `owner` (may be null) and keeps it as UpdCloseWindowHandle.
// Null on failure.
HWND CreateUpdCloseWindow(HWND owner);
// Verb mode: marks the process busy for good and creates the close window
// without owner; does nothing when a close window exists already. A job
// switch calls it before its job runs.
void CreateBusyUpdCloseWindow();

// The id of "Quorbit.QbUpd.Busy", registered once per process; 0 when the
// registration failed.
UINT UpdBusyMessage();
// This instance's close window; null before creation and after destruction.
HWND UpdCloseWindowHandle();
// Set by CreateBusyUpdCloseWindow, never cleared.
bool InVerbMode();

LRESULT CALLBACK UpdCloseWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// One step of the close wait: closes the main window when idle, ends the
// wait after 90 s, else waits for the next tick.
void TryCloseWhenIdle(HWND closeWindow);
// The instance may be closed now: not in verb mode, inside the main loop
// between messages (or in one for this close window), no job running, the
// main window there and enabled, no list label being edited.
bool IsIdleForClose(HWND closeWindow);
// A "QBZipUpdClose" window of another process.
bool IsOtherInstanceCloseWindow(HWND window, HWND ownCloseWindow);

// EnumWindows callbacks. ForwardCloseToOthers takes the own close window;
// AskOthersBusy a PeerBusyQuery and stops at the first busy or silent peer.
BOOL CALLBACK ForwardCloseToOthers(HWND window, LPARAM ownCloseWindow);
struct PeerBusyQuery {
  HWND ownCloseWindow = nullptr;
  std::uint8_t anyBusy = 0;
};
BOOL CALLBACK AskOthersBusy(HWND window, LPARAM peerBusyQuery);

// The close wait's clock (milliseconds; GetTickCount64 unless replaced).
// Tests put in their own; returns the one replaced.
using UpdCloseClock = std::uint64_t (*)();
UpdCloseClock ReplaceUpdCloseClock(UpdCloseClock clock);

}  // namespace qbzip
