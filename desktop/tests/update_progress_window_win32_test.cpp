// The updater's progress window as a real window: its sizes at the system
// DPI (96 here, 120 in a prefix of its own), the cancel button and close
// box, and what progress reports do to the bar and the label.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "desktop/integration/update_progress_window.h"
#include "desktop/integration/update_transport.h"
#include "desktop/tests/window_test_support.h"

namespace qbzip {
namespace {

using testing_support::TextOf;

struct OpenProgress {
  explicit OpenProgress(bool required) {
    UpdProgress().cancelRequested.store(false);
    CreateUpdProgress(L"Quorbit Zip", required);
  }
  ~OpenProgress() { CloseUpdProgress(); }
  HWND Window() const { return UpdProgress().window.load(); }
};

SIZE SizeOf(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

TEST(UpdProgressGeometry, SizesAtTheSystemDpi) {
  const char* expected = std::getenv("QB_EXPECT_DPI");
  ASSERT_NE(expected, nullptr);
  const UINT dpi = GetDpiForSystem();
  ASSERT_EQ(dpi, static_cast<UINT>(std::atoi(expected)));
  struct Sizes {
    UINT dpi;
    SIZE window, button;
  };
  const Sizes table[] = {{96, {460, 150}, {96, 28}}, {120, {575, 188}, {120, 35}}};
  const Sizes* sizes = nullptr;
  for (const Sizes& s : table)
    if (s.dpi == dpi) sizes = &s;
  ASSERT_NE(sizes, nullptr) << "no sizes for " << dpi << " DPI";

  OpenProgress progress(false);
  HWND window = progress.Window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(SizeOf(window).cx, sizes->window.cx);
  EXPECT_EQ(SizeOf(window).cy, sizes->window.cy);
  HWND cancel = GetDlgItem(window, kUpdCancelId);
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(SizeOf(cancel).cx, sizes->button.cx);
  EXPECT_EQ(SizeOf(cancel).cy, sizes->button.cy);
  RECT work{}, placed{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  GetWindowRect(window, &placed);
  EXPECT_EQ(placed.left, (work.left + work.right - sizes->window.cx) / 2) << "centred in the work area";
  EXPECT_EQ(placed.top, (work.top + work.bottom - sizes->window.cy) / 2);
  // The label and the bar span the client area less the margins; the
  // button sits at its right margin.
  RECT client{}, label{}, bar{}, button{};
  GetClientRect(window, &client);
  GetWindowRect(UpdProgress().label, &label);
  GetWindowRect(UpdProgress().bar, &bar);
  GetWindowRect(cancel, &button);
  const int margin = MulDiv(16, static_cast<int>(dpi), 96);
  EXPECT_EQ(label.right - label.left, client.right - 2 * margin);
  EXPECT_EQ(bar.right - bar.left, client.right - 2 * margin);
  POINT corner{button.right, button.bottom};
  ScreenToClient(window, &corner);
  EXPECT_EQ(corner.x, client.right - margin);
  EXPECT_LE(corner.y, client.bottom) << "the button inside the window";
}

TEST(UpdProgressWindow, TitleStyleAndFirstText) {
  OpenProgress progress(false);
  HWND window = progress.Window();
  ASSERT_NE(window, nullptr);
  wchar_t className[64] = {};
  GetClassNameW(window, className, 64);
  EXPECT_STREQ(className, L"QBUpdProgress");
  EXPECT_EQ(TextOf(window), L"Quorbit Zip \u2014 업데이트");
  EXPECT_NE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_EQ(TextOf(UpdProgress().label), L"새 판을 확인하는 중입니다…");
  EXPECT_EQ(TextOf(GetDlgItem(window, kUpdCancelId)), L"취소");
  EXPECT_EQ(SendMessageW(UpdProgress().bar, PBM_GETRANGE, FALSE, 0), 1000);
}

TEST(UpdProgressWindow, RequiredUpdateHasNoCancelAndTheCloseBoxDoesNothing) {
  OpenProgress progress(true);
  HWND window = progress.Window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(GetDlgItem(window, kUpdCancelId), nullptr);
  SendMessageW(window, WM_CLOSE, 0, 0);
  SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(IsWindow(window)) << "the window never closes itself";
  EXPECT_FALSE(UpdProgress().cancelRequested.load());
}

TEST(UpdProgressWindow, CloseBoxCancelsOnceThenDoesNothing) {
  OpenProgress progress(false);
  HWND window = progress.Window();
  HWND cancel = GetDlgItem(window, kUpdCancelId);
  ASSERT_NE(cancel, nullptr);
  SendMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_TRUE(UpdProgress().cancelRequested.load());
  EXPECT_FALSE(IsWindowEnabled(cancel));
  EXPECT_EQ(TextOf(UpdProgress().label), L"업데이트를 멈추는 중입니다…");
  // The button is disabled now, and the close box does nothing.
  SetWindowTextW(UpdProgress().label, L"later");
  SendMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(TextOf(UpdProgress().label), L"later");
  EXPECT_TRUE(IsWindow(window));
  // Once the installer runs nothing cancels, not even the button.
  UpdProgress().noCancel.store(true);
  EnableWindow(cancel, TRUE);
  SetWindowTextW(UpdProgress().label, L"installing");
  SendMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(TextOf(UpdProgress().label), L"installing");
  UpdProgress().noCancel.store(false);
}

TEST(UpdProgressWindow, ReportsMoveTheBarAndWordTheLabel) {
  OpenProgress progress(false);
  HWND window = progress.Window();
  HWND bar = UpdProgress().bar;
  // Two seconds in, half of 4 MiB: the time left from the speed so far.
  UpdProgress().startTick = GetTickCount64() - 2000;
  SendMessageW(window, kDownloadProgressMessage, 2048, 4096);
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 500);
  EXPECT_EQ(TextOf(UpdProgress().label), L"새 판을 받는 중입니다 — 2.0 / 4.0 MB · 남은 시간 약 3초");
  // No total: the bar stays, the label has the megabytes only.
  SendMessageW(window, kDownloadProgressMessage, 3072, 0);
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 500);
  EXPECT_EQ(TextOf(UpdProgress().label), L"새 판을 받는 중입니다 — 3.0 MB");
  // Within half a second of opening: the bar moves, no time left yet.
  UpdProgress().startTick = GetTickCount64();
  SendMessageW(window, kDownloadProgressMessage, 1024, 4096);
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 250);
  EXPECT_EQ(TextOf(UpdProgress().label), L"새 판을 받는 중입니다 — 1.0 MB");
}

TEST(UpdProgressWindow, CloseIsHarmlessTwiceAndClearsTheHandles) {
  CreateUpdProgress(L"Quorbit Zip", false);
  HWND window = UpdProgress().window.load();
  CloseUpdProgress();
  CloseUpdProgress();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(UpdProgress().window.load(), nullptr);
  EXPECT_EQ(UpdProgress().label, nullptr);
  EXPECT_EQ(UpdProgress().cancelButton, nullptr);
  EXPECT_EQ(UpdProgress().font, nullptr);
  SetUpdProgressLabel(L"no window");  // skipped without a label
}

}  // namespace
}  // namespace qbzip
