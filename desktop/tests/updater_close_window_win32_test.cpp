// The close window inside one process: what makes the instance busy, the
// close wait (with the test's clock: at once when idle, at the first idle
// tick, never restarted, given up after 90 s) and the close windows of the
// own process, which are never asked. The test runs on a desktop of its own
// so that other test programs' close windows are not its peers.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "desktop/jobs/progress_window.h"
#include "desktop/window/main_window_state.h"
#include "desktop/window/updater_close_window.h"

namespace {

bool OnPrivateDesktop() {
  static const bool moved = [] {
    const std::wstring name = L"qbupdw-" + std::to_wstring(GetCurrentProcessId());
    HDESK desktop = CreateDesktopW(name.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    return desktop != nullptr && SetThreadDesktop(desktop) != FALSE;
  }();
  return moved;
}

std::uint64_t testNow = 1'000'000;
std::uint64_t TestClock() { return testNow; }

int mainCloses = 0;
LRESULT CALLBACK RecordingMainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    ++mainCloses;  // recorded, not obeyed: the test ends the window itself
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// A main window with a one-row list as the close window reads it, and the
// main loop's two flags, for the test's lifetime.
class MainWindowStandIn {
 public:
  MainWindowStandIn() {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = RecordingMainProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"QbUpdCloseTestMain";
    RegisterClassExW(&windowClass);
    state_.window = CreateWindowExW(0, windowClass.lpszClassName, L"main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                    400, 300, nullptr, nullptr, windowClass.hInstance, nullptr);
    SetWindowLongPtrW(state_.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state_));
    state_.list = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_EDITLABELS, 0, 0,
                                  300, 200, state_.window, nullptr, nullptr, nullptr);
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH;
    column.cx = 200;
    ListView_InsertColumn(state_.list, 0, &column);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.pszText = const_cast<wchar_t*>(L"a.txt");
    ListView_InsertItem(state_.list, &item);
    qbzip::SetActiveMainWindow(state_.window);
    qbzip::MainLoopRunning = true;
    closeWindow_ = qbzip::CreateUpdCloseWindow(state_.window);
    mainCloses = 0;
  }
  ~MainWindowStandIn() {
    qbzip::MainLoopRunning = false;
    qbzip::DispatchedMessage = nullptr;
    qbzip::SetActiveMainWindow(nullptr);
    DestroyWindow(state_.window);
  }
  MainWindowStandIn(const MainWindowStandIn&) = delete;
  MainWindowStandIn& operator=(const MainWindowStandIn&) = delete;

  HWND Main() const { return state_.window; }
  HWND List() const { return state_.list; }
  HWND CloseWindow() const { return closeWindow_; }

  LRESULT AskBusy(WPARAM wParam) { return SendMessageW(closeWindow_, qbzip::UpdBusyMessage(), wParam, 0); }
  // Dispatches what is waiting as the main loop does.
  void Pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      qbzip::DispatchedMessage = &message;
      TranslateMessage(&message);
      DispatchMessageW(&message);
      qbzip::DispatchedMessage = nullptr;
    }
  }
  void Tick() {
    SendMessageW(closeWindow_, WM_TIMER, qbzip::kCloseWaitTimerId, 0);
    Pump();
  }
  void RequestClose(LPARAM lParam = 0) {
    SendMessageW(closeWindow_, WM_CLOSE, 0, lParam);
    Pump();
  }

 private:
  qbzip::MainWindowState state_;
  HWND closeWindow_ = nullptr;
};

class ClockReplaced {
 public:
  ClockReplaced() : previous_(qbzip::ReplaceUpdCloseClock(TestClock)) {}
  ~ClockReplaced() { qbzip::ReplaceUpdCloseClock(previous_); }
  ClockReplaced(const ClockReplaced&) = delete;
  ClockReplaced& operator=(const ClockReplaced&) = delete;

 private:
  qbzip::UpdCloseClock previous_;
};

TEST(UpdCloseWindow, TheWindowAndItsMessage) {
  ASSERT_TRUE(OnPrivateDesktop());
  EXPECT_NE(qbzip::UpdBusyMessage(), 0u);
  EXPECT_EQ(qbzip::UpdBusyMessage(), RegisterWindowMessageW(L"Quorbit.QbUpd.Busy"));
  HWND closeWindow = nullptr;
  {
    MainWindowStandIn main;
    closeWindow = main.CloseWindow();
    ASSERT_NE(closeWindow, nullptr);
    EXPECT_EQ(qbzip::UpdCloseWindowHandle(), closeWindow);
    wchar_t name[32] = {};
    GetClassNameW(closeWindow, name, 32);
    EXPECT_STREQ(name, L"QBZipUpdClose");
    EXPECT_FALSE(IsWindowVisible(closeWindow));
    EXPECT_EQ(GetWindowTextLengthW(closeWindow), 0);
    EXPECT_EQ(GetWindow(closeWindow, GW_OWNER), main.Main());
    EXPECT_TRUE((GetWindowLongW(closeWindow, GWL_STYLE) & WS_POPUP) != 0);
    EXPECT_TRUE((GetWindowLongW(closeWindow, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0);
    EXPECT_EQ(SendMessageW(closeWindow, WM_NULL, 0, 0), 0) << "WM_NULL is no query";
    EXPECT_FALSE(qbzip::InVerbMode());
  }
  EXPECT_FALSE(IsWindow(closeWindow)) << "destroyed with its main window";
  EXPECT_EQ(qbzip::UpdCloseWindowHandle(), nullptr);
}

TEST(UpdCloseWindow, BusyWhileAnythingHoldsTheInstance) {
  ASSERT_TRUE(OnPrivateDesktop());
  MainWindowStandIn main;
  ASSERT_EQ(main.AskBusy(qbzip::kAskAllInstances), 0) << "idle, and no peers on this desktop";
  MSG forTheMainWindow{};
  forTheMainWindow.hwnd = main.Main();
  MSG forTheCloseWindow{};
  forTheCloseWindow.hwnd = main.CloseWindow();
  unsigned char cancelled = 0;
  std::unique_ptr<qbzip::ProgressWindow> progress;

  const struct {
    const char* what;
    std::function<void()> enter;
    std::function<void()> leave;
    LRESULT answer;
  } cases[] = {
      {"a job's progress window",
       [&] { progress = std::make_unique<qbzip::ProgressWindow>(L"job", &cancelled, main.Main()); },
       [&] { progress.reset(); }, 1},
      {"a drag-out's busy count", [] { ++qbzip::IsBusy(); }, [] { --qbzip::IsBusy(); }, 1},
      {"a modal dialog disabled the main window", [&] { EnableWindow(main.Main(), FALSE); },
       [&] { EnableWindow(main.Main(), TRUE); }, 1},
      {"a label being edited", [&] { SetFocus(main.List()); ListView_EditLabel(main.List(), 0); },
       [&] { ListView_CancelEditLabel(main.List()); }, 1},
      {"a nested loop inside the main window's message", [&] { qbzip::DispatchedMessage = &forTheMainWindow; },
       [] { qbzip::DispatchedMessage = nullptr; }, 1},
      {"the main loop dispatching the close window's own message",
       [&] { qbzip::DispatchedMessage = &forTheCloseWindow; }, [] { qbzip::DispatchedMessage = nullptr; }, 0},
      {"the main loop not running", [] { qbzip::MainLoopRunning = false; }, [] { qbzip::MainLoopRunning = true; }, 1},
      {"no main window", [] { qbzip::SetActiveMainWindow(nullptr); },
       [&] { qbzip::SetActiveMainWindow(main.Main()); }, 1},
  };
  for (const auto& c : cases) {
    c.enter();
    EXPECT_EQ(main.AskBusy(qbzip::kAskThisInstanceOnly), c.answer) << c.what;
    EXPECT_EQ(main.AskBusy(qbzip::kAskAllInstances), c.answer) << c.what;
    c.leave();
    EXPECT_EQ(main.AskBusy(qbzip::kAskAllInstances), 0) << c.what << ", ended";
  }
}

TEST(UpdCloseWindow, CloseWaitAtOnceAtTheFirstIdleTickAndGivingUp) {
  ASSERT_TRUE(OnPrivateDesktop());
  const ClockReplaced clock;
  MainWindowStandIn main;

  // Idle: the main window gets WM_CLOSE at once.
  main.RequestClose();
  EXPECT_EQ(mainCloses, 1);
  // The close window stays; the wait is over, so ticks do nothing.
  EXPECT_TRUE(IsWindow(main.CloseWindow()));
  main.Tick();
  EXPECT_EQ(mainCloses, 1);

  // Busy: it waits, and closes at the first tick at which it is idle.
  ++qbzip::IsBusy();
  main.RequestClose(qbzip::kForwardedCloseTag);
  testNow += 500;
  main.Tick();
  EXPECT_EQ(mainCloses, 1);
  --qbzip::IsBusy();
  testNow += 500;
  main.Tick();
  EXPECT_EQ(mainCloses, 2);

  // A request during a wait does not restart it: 90 s after the first one
  // the wait ends even though the second came 60 s later.
  ++qbzip::IsBusy();
  main.RequestClose();
  testNow += 60000;
  main.RequestClose();
  testNow += 30000;
  main.Tick();
  EXPECT_EQ(mainCloses, 2) << "still busy at 90 s: still waiting";
  testNow += 1;
  main.Tick();  // 90,001 ms: given up
  --qbzip::IsBusy();
  main.Tick();
  SendMessageW(main.CloseWindow(), WM_TIMER, qbzip::kCloseWaitTimerId + 1, 0);
  main.Pump();
  EXPECT_EQ(mainCloses, 2) << "the instance stays open after giving up";

  // A later request starts a new wait.
  main.RequestClose();
  EXPECT_EQ(mainCloses, 3);
}

int spyQueries = 0;
int spyCloses = 0;
WNDPROC spyOriginal = nullptr;
LRESULT CALLBACK SpyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == qbzip::UpdBusyMessage()) {
    ++spyQueries;
    return 1;
  }
  if (message == WM_CLOSE) ++spyCloses;
  return CallWindowProcW(spyOriginal, window, message, wParam, lParam);
}

TEST(UpdCloseWindow, OwnProcessCloseWindowsAreNeverAskedOrForwardedTo) {
  ASSERT_TRUE(OnPrivateDesktop());
  const ClockReplaced clock;
  MainWindowStandIn main;
  HWND second = CreateWindowExW(WS_EX_TOOLWINDOW, qbzip::kUpdCloseWindowClass, L"", WS_POPUP, 0, 0, 0, 0,
                                main.Main(), nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(second, nullptr);
  spyOriginal = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(second, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SpyProc)));
  EXPECT_FALSE(qbzip::IsOtherInstanceCloseWindow(main.CloseWindow(), main.CloseWindow()));
  EXPECT_FALSE(qbzip::IsOtherInstanceCloseWindow(second, main.CloseWindow()));
  EXPECT_FALSE(qbzip::IsOtherInstanceCloseWindow(main.Main(), main.CloseWindow()));

  EXPECT_EQ(main.AskBusy(qbzip::kAskAllInstances), 0) << "the busy-saying spy was not asked";
  ++qbzip::IsBusy();  // so that the request is forwarded but nothing closes yet
  main.RequestClose();
  --qbzip::IsBusy();
  EXPECT_EQ(spyQueries, 0);
  EXPECT_EQ(spyCloses, 0);
  DestroyWindow(second);
}

}  // namespace
