#include "desktop/window/updater_close_window.h"

#include <commctrl.h>

#include <string_view>

#include "desktop/jobs/app_icons.h"
#include "desktop/jobs/progress_window.h"
#include "desktop/window/main_window_state.h"

namespace qbzip {

namespace {

std::uint64_t SystemTicks() { return GetTickCount64(); }

// Process-wide, UI thread.
HWND closeWindowHandle = nullptr;
bool verbMode = false;
std::uint64_t closeWaitStart = 0;  // 0: no close wait runs
UpdCloseClock closeWaitClock = SystemTicks;

void EndCloseWait(HWND closeWindow) {
  KillTimer(closeWindow, kCloseWaitTimerId);
  closeWaitStart = 0;
}

bool LabelEditorOpen(HWND mainWindow) {
  const MainWindowState* state = StateOf(mainWindow);
  return state != nullptr && state->list != nullptr && ListView_GetEditControl(state->list) != nullptr;
}

LRESULT AnswerBusyQuery(HWND closeWindow, WPARAM wParam) {
  switch (PlanBusyQuery(IsIdleForClose(closeWindow), wParam)) {
    case BusyQueryStep::kAnswerBusy:
      return 1;
    case BusyQueryStep::kAnswerIdle:
      return 0;
    case BusyQueryStep::kAskOthers:
      break;
  }
  PeerBusyQuery query;
  query.ownCloseWindow = closeWindow;
  EnumWindows(AskOthersBusy, reinterpret_cast<LPARAM>(&query));
  return query.anyBusy != 0 ? 1 : 0;
}

void TakeCloseRequest(HWND closeWindow, LPARAM lParam) {
  const ClosePlan plan = PlanCloseRequest(verbMode, static_cast<std::intptr_t>(lParam), closeWaitStart);
  if (plan.forwardToOthers) EnumWindows(ForwardCloseToOthers, reinterpret_cast<LPARAM>(closeWindow));
  // A request that arrives while a wait runs does not restart it.
  if (!plan.startWait) return;
  closeWaitStart = closeWaitClock();
  SetTimer(closeWindow, kCloseWaitTimerId, kCloseWaitPeriodMs, nullptr);
  TryCloseWhenIdle(closeWindow);
}

}  // namespace

HWND CreateUpdCloseWindow(HWND owner) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = UpdCloseWndProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kUpdCloseWindowClass;
  LoadAppIcons(windowClass);
  RegisterClassExW(&windowClass);  // fails harmlessly once the class exists
  // A plain hidden top-level window (not message-only), so that other
  // processes find it by its class.
  closeWindowHandle = CreateWindowExW(WS_EX_TOOLWINDOW, kUpdCloseWindowClass, L"", WS_POPUP, 0, 0, 0, 0, owner,
                                      nullptr, windowClass.hInstance, nullptr);
  return closeWindowHandle;
}

void CreateBusyUpdCloseWindow() {
  if (closeWindowHandle != nullptr) return;
  verbMode = true;
  CreateUpdCloseWindow(nullptr);
}

UINT UpdBusyMessage() {
  static const UINT id = RegisterWindowMessageW(kBusyQueryMessage);
  return id;
}

HWND UpdCloseWindowHandle() { return closeWindowHandle; }

bool InVerbMode() { return verbMode; }

LRESULT CALLBACK UpdCloseWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // With a failed registration the id is 0: WM_NULL must never read as a query.
  if (message == 0) return DefWindowProcW(window, message, wParam, lParam);
  if (message == UpdBusyMessage()) return AnswerBusyQuery(window, wParam);
  switch (message) {
    case WM_CLOSE:
      // The window itself stays; it closes with the main window.
      TakeCloseRequest(window, lParam);
      return 0;
    case WM_TIMER:
      if (wParam != kCloseWaitTimerId) break;
      TryCloseWhenIdle(window);
      return 0;
    case WM_DESTROY:
      EndCloseWait(window);
      if (closeWindowHandle == window) closeWindowHandle = nullptr;
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void TryCloseWhenIdle(HWND closeWindow) {
  if (closeWaitStart == 0) return;
  switch (NextCloseWaitStep(closeWaitStart, closeWaitClock(), IsIdleForClose(closeWindow))) {
    case CloseWaitStep::kNotWaiting:
    case CloseWaitStep::kKeepWaiting:
      return;
    case CloseWaitStep::kGiveUp:
      EndCloseWait(closeWindow);
      return;
    case CloseWaitStep::kCloseNow:
      EndCloseWait(closeWindow);
      // The main window closes as on the user's request.
      PostMessageW(ActiveMainWindow(), WM_CLOSE, 0, 0);
      return;
  }
}

bool IsIdleForClose(HWND closeWindow) {
  IdleFacts facts;
  facts.verbMode = verbMode;
  facts.mainLoopRunning = MainLoopRunning;
  const MSG* dispatched = DispatchedMessage;
  facts.dispatchingOtherMessage = dispatched != nullptr && dispatched->hwnd != closeWindow;
  facts.busyCount = IsBusy();
  const HWND mainWindow = ActiveMainWindow();
  facts.hasMainWindow = mainWindow != nullptr;
  facts.mainWindowEnabled = mainWindow != nullptr && IsWindowEnabled(mainWindow);
  facts.labelEditorOpen = mainWindow != nullptr && LabelEditorOpen(mainWindow);
  return IdleForClose(facts);
}

bool IsOtherInstanceCloseWindow(HWND window, HWND ownCloseWindow) {
  WindowFacts facts;
  facts.isOwnCloseWindow = window == ownCloseWindow;
  if (facts.isOwnCloseWindow) return false;
  wchar_t className[32] = {};
  const int length = GetClassNameW(window, className, 32);
  facts.classNameRead = length > 0;
  facts.className = std::wstring_view(className, length > 0 ? static_cast<std::size_t>(length) : 0);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  facts.processId = process;
  return IsPeerCloseWindow(facts, GetCurrentProcessId());
}

BOOL CALLBACK ForwardCloseToOthers(HWND window, LPARAM ownCloseWindow) {
  // Posted, never sent: no instance waits for another to close.
  if (IsOtherInstanceCloseWindow(window, reinterpret_cast<HWND>(ownCloseWindow)))
    PostMessageW(window, WM_CLOSE, 0, static_cast<LPARAM>(kForwardedCloseTag));
  return TRUE;
}

BOOL CALLBACK AskOthersBusy(HWND window, LPARAM peerBusyQuery) {
  auto& query = *reinterpret_cast<PeerBusyQuery*>(peerBusyQuery);
  if (!IsOtherInstanceCloseWindow(window, query.ownCloseWindow)) return TRUE;
  // SMTO_BLOCK: while waiting, this thread handles no other sent message,
  // and a peer asked about itself only asks no further, so two instances
  // asking each other end within the time-out.
  DWORD_PTR answer = 1;
  const LRESULT answered = SendMessageTimeoutW(window, UpdBusyMessage(), kAskThisInstanceOnly, 0,
                                               SMTO_ABORTIFHUNG | SMTO_BLOCK, kPeerQueryTimeoutMs, &answer);
  if (!PeerCountsAsBusy(answered != 0, answer)) return TRUE;
  query.anyBusy = 1;
  return FALSE;
}

UpdCloseClock ReplaceUpdCloseClock(UpdCloseClock clock) {
  const UpdCloseClock replaced = closeWaitClock;
  closeWaitClock = clock != nullptr ? clock : SystemTicks;
  return replaced;
}

}  // namespace qbzip
