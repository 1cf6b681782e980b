// The decisions behind the hidden "QBZipUpdClose" window, apart from any
// window: when this instance counts as idle, how a busy query and a close
// request are answered, which windows are peers, and each step of the wait
// that closes the main window. The window (updater_close_window.h) gathers
// the facts and acts on the answers.
#pragma once

#include <cstdint>
#include <string_view>

namespace qbzip {

// Between instances: these numbers are the protocol and never change.
inline constexpr const wchar_t* kUpdCloseWindowClass = L"QBZipUpdClose";
inline constexpr const wchar_t* kBusyQueryMessage = L"Quorbit.QbUpd.Busy";
// lParam of a close request that one instance passes on to the others.
inline constexpr std::intptr_t kForwardedCloseTag = 0x51425A55;
// wParam of a busy query: 0 asks about this instance and then the others,
// 1 about this instance only.
inline constexpr std::uintptr_t kAskAllInstances = 0;
inline constexpr std::uintptr_t kAskThisInstanceOnly = 1;
inline constexpr unsigned int kPeerQueryTimeoutMs = 500;
inline constexpr std::uintptr_t kCloseWaitTimerId = 1;
inline constexpr unsigned int kCloseWaitPeriodMs = 500;
inline constexpr std::uint64_t kCloseWaitLimitMs = 90000;

// What decides whether this instance may be closed now.
struct IdleFacts {
  bool verbMode = false;                // runs a job switch: busy for good
  bool mainLoopRunning = false;         // the main window's message loop runs
  bool dispatchingOtherMessage = false; // that loop is inside a message for another window
  std::int32_t busyCount = 0;           // open progress windows, a running drag-out
  bool hasMainWindow = false;
  bool mainWindowEnabled = false;       // a modal dialog or message box disables it
  bool labelEditorOpen = false;         // a list label is being edited
};
bool IdleForClose(const IdleFacts& facts);

// The answer to a busy query once this instance's own state is known.
enum class BusyQueryStep {
  kAnswerBusy,  // this instance is busy
  kAnswerIdle,  // idle, and the asker wanted to know about this instance only
  kAskOthers,   // idle here: the answer is whether any other instance is busy
};
BusyQueryStep PlanBusyQuery(bool idleHere, std::uintptr_t wParam);

// A peer's answer to a query with kAskThisInstanceOnly. A call that failed
// or timed out counts as busy, whatever the answer holds (Wine zeroes it).
bool PeerCountsAsBusy(bool callSucceeded, std::uintptr_t answer);

// What a close request (WM_CLOSE to the close window) does.
struct ClosePlan {
  bool forwardToOthers = false;  // pass it on, tagged, to every other instance
  bool startWait = false;        // begin the close wait (none is running)
};
ClosePlan PlanCloseRequest(bool verbMode, std::intptr_t lParam, std::uint64_t closeWaitStart);

// One tick of the close wait begun at `closeWaitStart` (0: none).
enum class CloseWaitStep {
  kNotWaiting,
  kGiveUp,       // more than 90 s have passed: stop waiting, stay open
  kCloseNow,     // idle: stop waiting and close the main window
  kKeepWaiting,  // busy: try again at the next tick
};
CloseWaitStep NextCloseWaitStep(std::uint64_t closeWaitStart, std::uint64_t now, bool idle);

// Whether a top-level window is another instance's close window.
struct WindowFacts {
  bool isOwnCloseWindow = false;
  bool classNameRead = false;
  std::wstring_view className;
  std::uint32_t processId = 0;
};
bool IsPeerCloseWindow(const WindowFacts& window, std::uint32_t ownProcessId);

}  // namespace qbzip
