// Cancel of the main window's engine runs that print little or nothing (the
// archive test, opening a file from the archive, deleting and renaming
// entries), on an engine that never ends by itself: the fake, installed as
// this program's bin\quorbit-arc.exe. While the run goes on the progress
// window answers, the main window is disabled, refuses to close and ignores
// drops, and the instance tells an updater that it is busy; Cancel ends the
// run at once, no message follows, and no temporary folder is left.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "catalogue/translator.h"
#include "desktop/integration/integration_services.h"
#include "desktop/jobs/operations_table.h"
#include "desktop/jobs/progress_window.h"
#include "desktop/tests/window_commands_support.h"
#include "desktop/window/archive_commands.h"
#include "desktop/window/entry_commands.h"
#include "desktop/window/entry_list.h"
#include "desktop/window/updater_close_window.h"

namespace qbzip {
namespace {

using namespace qbzip::testing;

TEST(WindowCommandsCancel, EndsTheRunQuietly) {
  PrivateUserKey userKey;
  PrivateTempFolder temp;
  SetEnvironmentVariableW(L"QB_NOUPDATE", L"1");
  SetEnvironmentVariableW(L"QB_FAKE_ARC_DO", L"--fake-wait");
  const std::wstring archive = temp.Path() + L"\\slow.zip";
  WriteText(archive, "PK\x05\x06");
  int launched = 0;
  EntryCommandSeams seams;
  seams.shellOpen = [&](const std::wstring&) { ++launched; };
  SetEntryCommandSeams(seams);
  int dropQuestions = 0;
  ArchiveCommandSeams archiveSeams;
  archiveSeams.askDropAction = [&](HWND, const std::wstring&, std::int32_t, bool, bool) {
    ++dropQuestions;
    return std::int32_t{0};
  };
  SetArchiveCommandSeams(archiveSeams);

  InstallOperations(ProgramOperations());

  struct Case {
    const char* what;
    std::function<void()> start;
    std::wstring status;  // status part 0 after the cancel; empty: not looked at
  };
  const Case cases[] = {
      {"the archive test", [] { PostMessageW(MainWindow(), WM_COMMAND, 108, 0); }, L""},
      {"opening a file", [] { RunSoon([] { OpenFileInArchive(State(), {L"docs/a.txt", L"a.txt"}); }); }, L""},
      // The question before the delete is answered OK by the watchdog.
      {"deleting entries",
       [] {
         SelectRows({L"readme.txt"});
         PostMessageW(MainWindow(), WM_COMMAND, 114, 0);
       },
       FormatTranslated(L"지우지 못했습니다: %ls", Translate(L"취소했습니다"))},
      {"renaming an entry",
       [] { RunSoon([] { OnEndLabelEdit(State(), ItemOfRow(L"readme.txt"), L"renamed.txt"); }); },
       FormatTranslated(L"이름을 바꾸지 못했습니다: %ls", Translate(L"취소했습니다"))},
  };
  BoxWatchdog boxes;
  ULONGLONG cancelledAt = 0;
  std::size_t boxesBefore = 0;
  auto busyAnswer = std::make_shared<std::atomic<LRESULT>>(-1);
  std::thread asking;
  std::vector<UiScript::Step> steps;
  for (const Case& c : cases) {
    steps.push_back([&, c] {
      PretendOpen(archive, true);
      RefreshList(State());
      c.start();
      return true;
    });
    steps.push_back([&, c] {
      HWND progress = FindOwnWindow(L"QBZipProgress");
      if (progress == nullptr) return false;
      SCOPED_TRACE(c.what);
      EXPECT_FALSE(IsWindowEnabled(MainWindow())) << "nothing else starts from the window meanwhile";
      EXPECT_GT(IsBusy(), 0);
      boxesBefore = boxes.seen.size();
      PostMessageW(MainWindow(), WM_CLOSE, 0, 0);
      // Nor does a drop start anything inside the running job.
      PostMessageW(MainWindow(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({archive})), 0);
      // An updater asks from elsewhere, as another instance's window would:
      // the thread's loop answers while the engine runs.
      *busyAnswer = -1;
      asking = std::thread([busyAnswer, closeWindow = UpdCloseWindowHandle()] {
        DWORD_PTR answer = 0;
        const bool answered = SendMessageTimeoutW(closeWindow, UpdBusyMessage(), 1, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK,
                                                  5000, &answer) != 0;
        *busyAnswer = answered ? static_cast<LRESULT>(answer) : -2;
      });
      return true;
    });
    steps.push_back([&, c] {
      if (*busyAnswer == -1) return false;
      asking.join();
      SCOPED_TRACE(c.what);
      EXPECT_EQ(*busyAnswer, 1) << "-2: no answer while the engine ran";
      return true;
    });
    // The close request was dispatched (the run pumps): refused while busy.
    steps.push_back([&, c] {
      SCOPED_TRACE(c.what);
      HWND progress = FindOwnWindow(L"QBZipProgress");
      EXPECT_TRUE(IsWindow(MainWindow())) << "the window closes only once the progress window has gone";
      if (progress == nullptr) return true;
      SendMessageW(progress, WM_COMMAND, MAKEWPARAM(2, BN_CLICKED), 0);
      cancelledAt = GetTickCount64();
      return true;
    });
    steps.push_back([&, c] {
      if (FindOwnWindow(L"QBZipProgress") != nullptr) return false;
      SCOPED_TRACE(c.what);
      // Far below the engine's own two minutes: the cancel ended it.
      EXPECT_LT(GetTickCount64() - cancelledAt, 5000u);
      EXPECT_EQ(IsBusy(), 0);
      return true;
    });
    // A little later still: no message came after the cancel.
    steps.push_back([&, c, since = std::make_shared<ULONGLONG>(0)] {
      if (*since == 0) *since = GetTickCount64();
      if (GetTickCount64() - *since < 400) return false;
      SCOPED_TRACE(c.what);
      EXPECT_EQ(boxes.seen.size(), boxesBefore) << Narrow(boxes.All());
      EXPECT_TRUE(IsWindowEnabled(MainWindow()));
      if (!c.status.empty()) EXPECT_EQ(StatusText(), c.status);
      EXPECT_EQ(CountMatching(temp.Path(), L"qbv*.tmp"), 0) << "the cancelled open's folder is removed";
      return true;
    });
  }
  EXPECT_EQ(RunMainWindowWith(steps), 0);
  EXPECT_EQ(launched, 0);
  EXPECT_EQ(dropQuestions, 0);
  if (asking.joinable()) asking.join();
  SetEntryCommandSeams({});
  SetArchiveCommandSeams({});
  InstallOperations(OperationsTable{});
  SetEnvironmentVariableW(L"QB_FAKE_ARC_DO", nullptr);
}

}  // namespace
}  // namespace qbzip
