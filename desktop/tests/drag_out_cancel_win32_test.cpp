// Cancelling the drag-out's extraction on an engine that never ends: this
// program sits in a layout of its own whose bin\quorbit-arc.exe is the fake
// engine, told by QB_FAKE_ARC_DO to print one progress line and then wait.
// The progress window must answer while the engine runs (its text follows
// the progress line), the main window stays disabled meanwhile, Cancel ends
// the run, and afterwards nothing is shown, nothing stays busy and no
// temporary folder is left.
#include "desktop/window/drag_out.h"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "desktop/jobs/process_mode.h"
#include "desktop/jobs/progress_window.h"
#include "desktop/tests/win32_test_support.h"
#include "desktop/tests/window_test_support.h"
#include "desktop/window/stored_names.h"

namespace qbzip {
namespace {

using testing::CountMatching;
using testing::TempFolder;
using testing::ThreadProgressWindow;
using testing::UiScript;

TEST(DragOutCancel, EndsTheWaitingEngineSilentlyAndLeavesNoTemporaryFolder) {
  NoUiMode = true;  // a message box would come out on standard error
  testing::CapturedStderr messages;
  const TempFolder temp;
  SetEnvironmentVariableW(L"TMP", temp.Path().c_str());
  SetEnvironmentVariableW(L"TEMP", temp.Path().c_str());
  SetEnvironmentVariableW(L"QB_FAKE_ARC_DO",
                          L"--fake-out {\"op\":\"progress\",\"phase\":\"extract\",\"i\":1,\"file\":\"docs/a.txt\"} "
                          L"--fake-wait");
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  testing_support::Frame frame;
  MainWindowState state;
  state.window = frame.window;
  state.status = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, frame.window,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStatusId)), nullptr, nullptr);
  state.archivePath = temp / L"slow.zip";
  state.entryNames = {L"docs/", L"docs/a.txt", L"readme.txt"};
  state.storedNames = IndexStoredNames(state.entryNames);
  state.root = BuildTree({{L"docs/", 0, -1, 0}, {L"docs/a.txt", 5, 3, 0}, {L"readme.txt", 2, 2, 0}});
  const HTREEITEM docs = reinterpret_cast<HTREEITEM>(static_cast<INT_PTR>(1));
  state.pathOfTreeItem[docs] = L"docs";

  bool ownerDisabled = false;
  int busyWhileRunning = -1;
  std::wstring progressText;
  std::chrono::steady_clock::time_point clicked;
  UiScript script;
  script.Then([&] {
    HWND progress = ThreadProgressWindow();
    if (progress == nullptr) return false;
    // The window shows the progress line while the engine still runs: the
    // run's cancel test pumps the thread's messages on every pass.
    progressText = testing_support::TextOf(FindWindowExW(progress, nullptr, L"Static", nullptr));
    if (progressText.find(L"docs/a.txt") == std::wstring::npos) return false;
    ownerDisabled = !IsWindowEnabled(frame.window);
    busyWhileRunning = IsBusy();
    clicked = std::chrono::steady_clock::now();
    SendMessageW(progress, WM_COMMAND, MAKEWPARAM(2, BN_CLICKED), 0);
    return true;
  });
  BeginTreeDrag(state, docs);
  const auto ended = std::chrono::steady_clock::now();

  ASSERT_TRUE(script.Finished()) << "the progress window never showed the progress line";
  EXPECT_EQ(progressText, L"꺼내는 중… docs/a.txt");
  EXPECT_TRUE(ownerDisabled) << "nothing else starts from the main window while the engine runs";
  EXPECT_EQ(busyWhileRunning, 1);
  // The fake engine would wait two minutes; the cancel ended it.
  const auto afterCancel = std::chrono::duration_cast<std::chrono::milliseconds>(ended - clicked).count();
  std::printf("drag-out cancel took %lld ms\n", static_cast<long long>(afterCancel));
  EXPECT_LT(afterCancel, 20000);
  EXPECT_EQ(ThreadProgressWindow(), nullptr);
  EXPECT_TRUE(IsWindowEnabled(frame.window));
  EXPECT_EQ(IsBusy(), 0);
  EXPECT_EQ(CountMatching(temp.Path(), L"qbd*.tmp"), 0) << "the cancelled run's folder is removed";
  EXPECT_EQ(messages.Take(), "") << "a cancel is silent";
  wchar_t status[256] = {};
  SendMessageW(state.status, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(status));
  EXPECT_NE(std::wstring(status), L"끌어내기 실패");
  EXPECT_NE(std::wstring(status), L"끌어낼 파일을 꺼내는 중…") << "the status does not claim a run that has ended";
  SetEnvironmentVariableW(L"QB_FAKE_ARC_DO", nullptr);
}

}  // namespace
}  // namespace qbzip
