// The progress window as a real window under the test display, driven by
// the messages a user's clicks and keys send: what sets the cancel byte,
// what does not, that the window outlives a cancel, the busy count, the
// owner, the bar, and that the pumping neither starves nor eats messages.
#include "desktop/jobs/progress_window.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>

#include "desktop/tests/window_test_support.h"

namespace qbzip {
namespace {

using testing_support::Frame;
using testing_support::TextOf;

// Empties this thread's queue without waiting. With no filter it also removes a WM_QUIT, so
// TearDown leaves none for the next test.
void Pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// The main window and the busy count belong to the whole process. Each test starts without a main
// window and with a count of 0, so a test that leaves a progress window counted makes the next one
// fail in SetUp.
class ProgressWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    SetMainWindow(nullptr);
    ASSERT_EQ(IsBusy(), 0);
  }
  void TearDown() override {
    SetMainWindow(nullptr);
    Pump();
  }
};

TEST_F(ProgressWindowTest, CancelAndCloseAskToStopWhileEscDoesNot) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas below capture nothing and get the window as their
    // argument.
    void (*act)(const ProgressWindow&);
    bool cancels;
  };
  const Case cases[] = {
      {"Cancel button clicked",
       [](const ProgressWindow& p) { SendMessageW(GetDlgItem(p.window, IDCANCEL), BM_CLICK, 0, 0); }, true},
      {"close box", [](const ProgressWindow& p) { PostMessageW(p.window, WM_SYSCOMMAND, SC_CLOSE, 0); }, true},
      {"WM_CLOSE (Alt+F4)", [](const ProgressWindow& p) { PostMessageW(p.window, WM_CLOSE, 0, 0); }, true},
      {"Esc on the button",
       [](const ProgressWindow& p) {
         const HWND button = GetDlgItem(p.window, IDCANCEL);
         // Posted, not sent, so that the keys pass through the message loop. That is where dialog
         // key handling would turn Esc into a cancel, and a sent message would go around it.
         PostMessageW(button, WM_KEYDOWN, VK_ESCAPE, 0);
         PostMessageW(button, WM_KEYUP, VK_ESCAPE, 0);
       },
       false},
      {"Esc on the window",
       [](const ProgressWindow& p) {
         PostMessageW(p.window, WM_KEYDOWN, VK_ESCAPE, 0);
         PostMessageW(p.window, WM_KEYUP, VK_ESCAPE, 0);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has its own byte and window, so a cancel in one cannot show up in the next.
    unsigned char cancelled = 0;
    ProgressWindow progress(L"Quorbit Zip — test", &cancelled, nullptr);
    ASSERT_TRUE(IsWindow(progress.window));
    const std::function<bool()> shouldCancel = ProgressCancelTest(progress);
    EXPECT_FALSE(shouldCancel());
    c.act(progress);
    // The runner's next pass: the cancel test itself delivers the messages.
    EXPECT_EQ(shouldCancel(), c.cancels);
    EXPECT_EQ(cancelled, c.cancels ? 1 : 0);
    // A cancel asks; the window stays until the job closes it.
    EXPECT_TRUE(IsWindow(progress.window));
    EXPECT_TRUE(IsWindowVisible(progress.window));
    // Asking again changes nothing.
    c.act(progress);
    // Called here only to deliver the second request; the byte shows the outcome.
    shouldCancel();
    EXPECT_EQ(cancelled, c.cancels ? 1 : 0);
  }
}

TEST_F(ProgressWindowTest, ACancelTestWithoutCancelByteStillPumps) {
  ProgressWindow progress(L"no byte", nullptr, nullptr);
  const std::function<bool()> shouldCancel = ProgressCancelTest(progress);
  // With no byte to set, a close request has nowhere to be recorded. The cancel test must still
  // take the message off the queue and answer false.
  PostMessageW(progress.window, WM_CLOSE, 0, 0);
  EXPECT_FALSE(shouldCancel());
  MSG left;
  EXPECT_FALSE(PeekMessageW(&left, nullptr, 0, 0, PM_NOREMOVE)) << "the cancel test left a message queued";
}

TEST_F(ProgressWindowTest, BusyWhileAnyWindowIsOpenAndClosingTwiceCountsOnce) {
  unsigned char cancelled = 0;
  {
    ProgressWindow first(L"one", &cancelled, nullptr);
    EXPECT_EQ(IsBusy(), 1);
    {
      ProgressWindow second(L"two", &cancelled, nullptr);
      EXPECT_EQ(IsBusy(), 2);
      // The first close destroys the window, clears the handle and lowers the count from 2 to 1.
      // The second close and the destructor must then find nothing left to do, or the count would
      // drop below the windows still open.
      second.CloseProgress();
      EXPECT_FALSE(IsWindow(second.window));
      EXPECT_EQ(second.window, nullptr);
      EXPECT_EQ(IsBusy(), 1);
      second.CloseProgress();
      EXPECT_EQ(IsBusy(), 1);
    }  // the destructor closes again: still once
    EXPECT_EQ(IsBusy(), 1);
    // Others raise and lower it around their own modal work.
    ++IsBusy();
    EXPECT_EQ(IsBusy(), 2);
    // IsBusy gives access to the shared count itself, so each raise needs a matching lower. Here
    // it goes from 1 to 2 and back before `first` closes.
    --IsBusy();
  }
  EXPECT_EQ(IsBusy(), 0);
}

TEST_F(ProgressWindowTest, OwnedByTheMainWindowElseAlwaysOnTop) {
  Frame frame;
  ASSERT_NE(frame.window, nullptr);
  Frame gone;
  const HWND staleHandle = gone.window;
  // Leaves a handle that once named a real window and no longer does, as when the main window has
  // closed during a job.
  DestroyWindow(gone.window);

  struct Case {
    const char* what;
    HWND mainWindow;
    HWND givenOwner;
    HWND expectedOwner;
  };
  const Case cases[] = {
      {"no owner, no main window", nullptr, nullptr, nullptr},
      {"the main window by default", frame.window, nullptr, frame.window},
      {"a given owner", nullptr, frame.window, frame.window},
      {"a main window that is gone", staleHandle, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetMainWindow(c.mainWindow);
    // The stored handle is returned unchanged, even when its window is gone. It is OwnerWindow
    // that turns a stale handle into null.
    EXPECT_EQ(MainWindowHandle(), c.mainWindow);
    EXPECT_EQ(OwnerWindow(c.givenOwner), c.expectedOwner);
    ProgressWindow progress(L"owner", nullptr, c.givenOwner);
    ASSERT_TRUE(IsWindow(progress.window));
    EXPECT_EQ(GetWindow(progress.window, GW_OWNER), c.expectedOwner);
    // Windows keeps an owned window above its owner, so topmost is needed only when there is no
    // owner.
    const bool topmost = (GetWindowLongPtrW(progress.window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    EXPECT_EQ(topmost, c.expectedOwner == nullptr);
  }
}

TEST_F(ProgressWindowTest, TextBarAndMarquee) {
  ProgressWindow progress(L"Quorbit Zip — 압축 중", nullptr, nullptr);
  ASSERT_TRUE(IsWindow(progress.window));
  EXPECT_EQ(TextOf(progress.window), L"Quorbit Zip — 압축 중");
  EXPECT_EQ(TextOf(GetDlgItem(progress.window, IDCANCEL)), L"취소");
  // Reads the style anew at each call, so it shows the bar's mode at that moment.
  auto marquee = [&] { return (GetWindowLongPtrW(progress.bar, GWL_STYLE) & PBS_MARQUEE) != 0; };

  // -1 stands for an unknown share and switches the bar to marquee. The next real percentage has
  // to switch it back.
  progress.SetProgress(L"목록을 읽는 중…", -1);
  EXPECT_EQ(TextOf(progress.label), L"목록을 읽는 중…");
  EXPECT_TRUE(marquee());

  progress.SetProgress(L"압축 중… a & b.txt", 40);
  EXPECT_EQ(TextOf(progress.label), L"압축 중… a & b.txt");
  EXPECT_FALSE(marquee());
  PBRANGE range = {};
  SendMessageW(progress.bar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
  EXPECT_EQ(range.iLow, 0);
  EXPECT_EQ(range.iHigh, 100);
  EXPECT_EQ(SendMessageW(progress.bar, PBM_GETPOS, 0, 0), 40);
  // A file name's "&" is text, not a mnemonic.
  EXPECT_NE(GetWindowLongPtrW(progress.label, GWL_STYLE) & SS_NOPREFIX, 0);

  progress.CloseProgress();
  progress.SetProgress(L"after closing", 50);  // does nothing, and does not crash
}

TEST_F(ProgressWindowTest, PercentOfAProgressEvent) {
  struct Case {
    std::int64_t i, n;
    std::int32_t percent;
  };
  // Division rounds down, so 1 of 3 is 33. A total of zero or less gives -1, the value that
  // SetProgress shows as a marquee. The last case needs 64 bits, as both numbers are above the
  // 32-bit range.
  const Case cases[] = {{0, 10, 0}, {5, 10, 50}, {10, 10, 100}, {1, 3, 33}, {7, 0, -1}, {7, -1, -1},
                        {4'000'000'000, 8'000'000'000, 50}};
  for (const Case& c : cases) EXPECT_EQ(ProgressPercent(c.i, c.n), c.percent) << c.i << "/" << c.n;
}

TEST_F(ProgressWindowTest, PumpingLeavesTheQuitMessageForTheProgramsLoop) {
  ProgressWindow progress(L"quit", nullptr, nullptr);
  PostQuitMessage(7);
  // The quit message has to outlast all three of these calls. If one of them swallowed it, the
  // program's own loop would never end.
  progress.SetProgress(L"still working", 10);
  PumpProgressMessages(progress);
  ProgressCancelTest(progress)();
  MSG message;
  // The filter looks for WM_QUIT alone and removes it, so it does not reach a later test. The 7
  // shows that the exit code survived too.
  ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(message.wParam, 7u);
}

}  // namespace
}  // namespace qbzip
