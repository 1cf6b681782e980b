#include "desktop/window/updater_close_rules.h"

namespace qbzip {

bool IdleForClose(const IdleFacts& facts) {
  if (facts.verbMode) return false;
  if (!facts.mainLoopRunning) return false;
  // A query or tick that arrives inside a nested loop (dialog, message box,
  // menu, job pump) finds the main loop in the middle of another message.
  if (facts.dispatchingOtherMessage) return false;
  if (facts.busyCount > 0) return false;
  if (!facts.hasMainWindow || !facts.mainWindowEnabled) return false;
  return !facts.labelEditorOpen;
}

BusyQueryStep PlanBusyQuery(bool idleHere, std::uintptr_t wParam) {
  if (!idleHere) return BusyQueryStep::kAnswerBusy;
  // A question from another instance is never passed on, so two instances
  // asking each other cannot wait on each other.
  if (wParam != kAskAllInstances) return BusyQueryStep::kAnswerIdle;
  return BusyQueryStep::kAskOthers;
}

bool PeerCountsAsBusy(bool callSucceeded, std::uintptr_t answer) { return !callSucceeded || answer != 0; }

ClosePlan PlanCloseRequest(bool verbMode, std::intptr_t lParam, std::uint64_t closeWaitStart) {
  ClosePlan plan;
  if (verbMode) return plan;
  // Every untagged request is passed on, a repeated one too; a tagged one
  // came from another instance and goes no further.
  plan.forwardToOthers = lParam != kForwardedCloseTag;
  plan.startWait = closeWaitStart == 0;
  return plan;
}

CloseWaitStep NextCloseWaitStep(std::uint64_t closeWaitStart, std::uint64_t now, bool idle) {
  if (closeWaitStart == 0) return CloseWaitStep::kNotWaiting;
  if (now - closeWaitStart > kCloseWaitLimitMs) return CloseWaitStep::kGiveUp;
  return idle ? CloseWaitStep::kCloseNow : CloseWaitStep::kKeepWaiting;
}

bool IsPeerCloseWindow(const WindowFacts& window, std::uint32_t ownProcessId) {
  if (window.isOwnCloseWindow) return false;
  if (!window.classNameRead || window.className != kUpdCloseWindowClass) return false;
  return window.processId != ownProcessId;
}

}  // namespace qbzip
