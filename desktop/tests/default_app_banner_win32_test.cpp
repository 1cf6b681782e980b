// The default-app banner in the real main window, with fake operation
// slots 5 to 7: the report's texts and buttons and the panes moved down,
// "나중에", accepting (the worker's result as a status text, the default-apps
// page), one worker at a time, and a result that comes after the window.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/jobs/operations_table.h"
#include "desktop/jobs/startup_report.h"
#include "desktop/window/default_app_banner.h"
#include "desktop/window/main_window.h"
#include "desktop/window/main_window_run.h"
#include "desktop/window/main_window_state.h"
#include "win32_test_support.h"
#include "window_test_support.h"

namespace {

using qbzip::testing::UiScript;
using qbzip::testing_support::TextOf;

// What the fake slots saw and give.
struct Fakes {
  // Guards calls and result, which the worker and the test's thread both use. release is read
  // without it, so the tests set it before any worker starts.
  std::mutex lock;
  std::vector<std::string> calls;  // "start", "end", "page", "asked:<kind>"
  qbzip::DefaultAppResult result;
  HANDLE release = nullptr;  // slot 5 waits for it when set
};
// The slots are plain functions with no test object to reach, so their state sits in one static
// that SetUp clears for each test.
Fakes& fakes() {
  static Fakes instance;
  return instance;
}
void Record(const std::string& call) {
  std::lock_guard<std::mutex> hold(fakes().lock);
  fakes().calls.push_back(call);
}
// Returns a copy, so a test can look at it while a worker is still recording.
std::vector<std::string> Calls() {
  std::lock_guard<std::mutex> hold(fakes().lock);
  return fakes().calls;
}

// Runs on the worker thread. "start" is recorded before the wait, so a script can tell that the
// worker is running and blocked.
qbzip::DefaultAppResult FakeRegister() {
  Record("start");
  // The lock is not held here; otherwise Calls() would block the window's thread. The 20-second
  // limit lets the worker end even if nothing sets the event.
  if (fakes().release != nullptr) WaitForSingleObject(fakes().release, 20000);
  Record("end");
  std::lock_guard<std::mutex> hold(fakes().lock);
  return fakes().result;
}
void FakeOpenPage() { Record("page"); }
void FakeMarkAsked(const std::wstring& kind) { Record("asked:" + std::string(kind.begin(), kind.end())); }

// Puts the fakes into the operations table and clears what an earlier test left in them. TearDown
// empties the table again, so later tests do not call them.
class BannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEnvironmentVariableW(L"QB_NOUPDATE", L"1");
    qbzip::OperationsTable table;
    table.registerAssociations = FakeRegister;
    table.openDefaultAppsSettings = FakeOpenPage;
    table.markAsked = FakeMarkAsked;
    qbzip::InstallOperations(table);
    std::lock_guard<std::mutex> hold(fakes().lock);
    fakes().calls.clear();
    fakes().result = {};
    fakes().release = nullptr;
  }
  void TearDown() override { qbzip::InstallOperations({}); }

  qbzip::testing::PrivateUserKey settings_;  // the window's placement goes here
};

// Valid only while the main window exists, so call it from script steps that come after
// WaitForWindow.
qbzip::MainWindowState& State() { return *qbzip::StateOf(qbzip::ActiveMainWindow()); }

// Sent rather than posted, so the banner has already changed when this returns and can be checked
// on the next line. Kind 2 is the one that shows the banner.
void Report(std::vector<std::wstring> held, std::vector<std::wstring> blocked, std::int32_t kind = 2) {
  auto* report = new qbzip::StartupReport;
  report->kind = kind;
  report->heldExtensions = std::move(held);
  report->blockedExtensions = std::move(blocked);
  // The window frees it, as it does a posted one.
  SendMessageW(qbzip::ActiveMainWindow(), qbzip::kStartupReportMessage, 0, reinterpret_cast<LPARAM>(report));
}

// Sends what a button sends its parent when pressed, and returns after the window has handled it.
void Click(int id) { SendMessageW(qbzip::ActiveMainWindow(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

// Measured in the main window's client area, so the result does not depend on where the window is
// on the screen.
int TreeTop() {
  RECT box{};
  GetWindowRect(State().tree, &box);
  MapWindowPoints(nullptr, State().window, reinterpret_cast<POINT*>(&box), 2);
  return box.top;
}

bool BannerShown() {
  const qbzip::MainWindowState& s = State();
  return IsWindowVisible(s.bannerText) && IsWindowVisible(s.bannerAccept) && IsWindowVisible(s.bannerLater);
}
// Not simply the opposite of BannerShown: with only some of the three controls visible both return
// false, so a half-shown banner fails either check.
bool BannerHidden() {
  const qbzip::MainWindowState& s = State();
  return !IsWindowVisible(s.bannerText) && !IsWindowVisible(s.bannerAccept) && !IsWindowVisible(s.bannerLater);
}

// SB_GETTEXTW takes no buffer size, so the buffer must be larger than any text shown here.
std::wstring StatusText() {
  wchar_t text[512] = {};
  SendMessageW(State().status, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text));
  return text;
}

// The script's steps run inside the real window's loop (RunMainWindow),
// from the moment the window exists; the last step closes it.
void WaitForWindow(UiScript& script) {
  script.Then([] { return qbzip::ActiveMainWindow() != nullptr; });
}
void CloseWindowStep(UiScript& script) {
  script.Then([] {
    PostMessageW(qbzip::ActiveMainWindow(), WM_CLOSE, 0, 0);
    return true;
  });
}
// Given to each UiScript to end the window's loop, without which RunMainWindow would not return.
// The window may be gone already, hence the check.
void Rescue() {
  if (HWND window = qbzip::ActiveMainWindow()) PostMessageW(window, WM_CLOSE, 0, 0);
}

// Takes one window through a report with nothing to show, a banner put off with "later", and a
// banner with a blocked extension that is accepted. The fake result stays empty throughout.
TEST_F(BannerTest, WordingButtonsPanesAndLater) {
  int topWithout = 0;
  UiScript script(Rescue);
  WaitForWindow(script);
  script
      .Then([&] {
        // Taken before any report, as the position the panes must come back to.
        topWithout = TreeTop();
        Report({L".zip", L".7z"}, {}, 1);
        EXPECT_EQ(State().bannerKind, 0) << "kind 1 has nothing to show";
        EXPECT_TRUE(BannerHidden());

        Report({L".zip", L".7z"}, {});
        EXPECT_EQ(State().bannerKind, 2);
        EXPECT_TRUE(BannerShown());
        EXPECT_EQ(TextOf(State().bannerText),
                  L".zip \u00B7 .7z 은(는) 다른 프로그램이 쥐고 있습니다. "
                  L"Quorbit Zip 으로 바꾸시겠습니까? (Windows 권한 확인 창이 뜰 수 있습니다)");
        EXPECT_EQ(TextOf(State().bannerAccept), L"기본 프로그램으로 설정");
        EXPECT_EQ(TextOf(State().bannerLater), L"나중에");
        // The banner is 56 pixels high at 96 dpi and scales with the window; at 144 dpi it would
        // be 84.
        EXPECT_EQ(TreeTop() - topWithout, MulDiv(56, static_cast<int>(State().dpi), 96)) << "panes move down";
        EXPECT_EQ(State().heldExtensions, (std::vector<std::wstring>{L".zip", L".7z"}));

        Click(qbzip::kBannerLaterId);
        EXPECT_EQ(State().bannerKind, 0);
        EXPECT_TRUE(BannerHidden());
        EXPECT_EQ(TreeTop(), topWithout) << "panes back up";
        // Putting the question off marks it as asked and starts no worker.
        EXPECT_EQ(Calls(), (std::vector<std::string>{"asked:default"}));

        Report({L".zip", L".rar"}, {L".zip"});
        EXPECT_TRUE(BannerShown());
        EXPECT_EQ(TextOf(State().bannerText),
                  L".zip \u00B7 .rar 은(는) 다른 프로그램이 쥐고 있습니다. "
                  L"Windows 11 은 이 연결을 프로그램이 바꾸지 못하게 막아 두었습니다 — Windows 기본 앱 화면을 "
                  L"열어 드릴 테니 Quorbit Zip 을 골라 주십시오.");
        EXPECT_EQ(TextOf(State().bannerAccept), L"Windows 기본 앱 화면 열기");
        EXPECT_EQ(TreeTop() - topWithout, MulDiv(56, static_cast<int>(State().dpi), 96));

        // Accepting with blocked extensions: the page opens even though the
        // worker's result is empty.
        Click(qbzip::kBannerAcceptId);
        // The banner goes away on the click itself, without waiting for the worker's result.
        EXPECT_TRUE(BannerHidden());
        return true;
      })
      .Then([] { return Calls().size() >= 4; })  // asked, start, end, page
      .Then([] {
        // The page opens only after the worker has ended, as its result decides that. There is no
        // second "asked", because nothing was set.
        EXPECT_EQ(Calls(), (std::vector<std::string>{"asked:default", "start", "end", "page"}));
        EXPECT_EQ(StatusText(), L"Windows 기본 앱 화면에서 Quorbit Zip 을 골라 주십시오.");
        return true;
      });
  CloseWindowStep(script);
  EXPECT_EQ(qbzip::RunMainWindow(L""), 0);
  EXPECT_TRUE(script.Finished());
}

TEST_F(BannerTest, OneWorkerAtATimeAndTheResultAsStatus) {
  // Manual reset: once set it stays set, so the second worker passes straight through.
  qbzip::UniqueHandle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  fakes().release = release.get();
  fakes().result.ok = true;
  fakes().result.extensions = {L".zip"};
  std::thread releaser;
  UiScript script(Rescue);
  WaitForWindow(script);
  script
      .Then([&] {
        Report({L".zip"}, {});
        Click(qbzip::kBannerAcceptId);
        // The worker is still held by the event, so this is the progress text and not yet a
        // result.
        EXPECT_EQ(StatusText(), L"기본 압축 프로그램으로 설정하는 중…");
        return true;
      })
      .Then([] { return Calls().size() >= 1; })  // the first worker runs and blocks
      .Then([&] {
        // The second accept waits for the first worker, which ends only
        // when released.
        releaser = std::thread([&] {
          // The release needs a thread of its own, because the click below holds the window's
          // thread until the first worker ends. The pause gives that click time to start waiting.
          Sleep(300);
          SetEvent(release.get());
        });
        // The first accept hid the banner, so a new report brings it back.
        Report({L".zip"}, {});
        Click(qbzip::kBannerAcceptId);
        return true;
      })
      .Then([] { return Calls().size() >= 6; })  // start end asked start end asked
      .Then([] {
        const std::vector<std::string> calls = Calls();
        // The checks below index into the list, and an ASSERT cannot be used in a lambda that
        // returns a value.
        if (calls.size() < 6) {
          ADD_FAILURE() << "too few calls";
          return true;
        }
        EXPECT_EQ(calls[0], "start");
        EXPECT_EQ(calls[1], "end") << "the second worker started before the first ended";
        // The first result's "asked" is recorded on the window's thread while the second worker
        // may already be running, so the order of these four is not fixed and they are compared
        // sorted.
        std::vector<std::string> rest(calls.begin() + 2, calls.end());
        std::sort(rest.begin(), rest.end());
        EXPECT_EQ(rest, (std::vector<std::string>{"asked:default", "asked:default", "end", "start"}));
        EXPECT_EQ(StatusText(), L"기본 압축 프로그램으로 설정했습니다 (.zip)");
        return true;
      });
  CloseWindowStep(script);
  EXPECT_EQ(qbzip::RunMainWindow(L""), 0);
  // A std::thread destroyed while still joinable ends the process, and the event must stay open
  // until this thread has set it.
  releaser.join();
  EXPECT_TRUE(script.Finished());
}

TEST_F(BannerTest, ResultAfterTheWindowIsGoneIsTheWorkersToFree) {
  qbzip::UniqueHandle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  fakes().release = release.get();
  fakes().result.extensions = {L".zip"};
  std::thread releaser;
  UiScript script(Rescue);
  WaitForWindow(script);
  script
      .Then([] {
        Report({L".zip"}, {});
        Click(qbzip::kBannerAcceptId);
        return true;
      })
      .Then([] { return Calls().size() >= 1; })
      .Then([&] {
        // Released only once the window is gone: RunMainWindow then waits
        // for the worker after its loop.
        releaser = std::thread([&] {
          while (qbzip::ActiveMainWindow() != nullptr) Sleep(20);
          // Gives RunMainWindow time to leave its loop and be waiting for the worker before the
          // release.
          Sleep(100);
          SetEvent(release.get());
        });
        PostMessageW(qbzip::ActiveMainWindow(), WM_CLOSE, 0, 0);
        return true;
      });
  EXPECT_EQ(qbzip::RunMainWindow(L""), 0);
  releaser.join();
  // An extension was set, yet there is no "asked": marking is done by the window when the result
  // arrives, and here none was left.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"start", "end"})) << "the result reached no window";
  EXPECT_FALSE(qbzip::DefaultWorkerThread) << "joined after the loop";
}

// On false the record is still owned on the sending side and freed there. On true ownership has
// passed into the message, and whoever takes the message must free it.
TEST(DefaultAppResultPost, OnlyALiveWindowTakesTheRecord) {
  EXPECT_FALSE(qbzip::PostDefaultAppResult(nullptr, false, std::make_unique<qbzip::DefaultAppResult>()));
  HWND gone = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  DestroyWindow(gone);
  EXPECT_FALSE(qbzip::PostDefaultAppResult(gone, false, std::make_unique<qbzip::DefaultAppResult>()));

  HWND live = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  auto result = std::make_unique<qbzip::DefaultAppResult>();
  result->extensions = {L".7z"};
  EXPECT_TRUE(qbzip::PostDefaultAppResult(live, true, std::move(result)));
  MSG message{};
  // Asserted because the lines below turn lParam back into a pointer and read through it.
  ASSERT_TRUE(PeekMessageW(&message, live, qbzip::kDefaultAppResultMessage, qbzip::kDefaultAppResultMessage,
                           PM_REMOVE));
  // wParam carries the blockedKnown flag, true in this call.
  EXPECT_EQ(message.wParam, 1u);
  // Takes the record over as the window's handler would, so it is freed exactly once.
  std::unique_ptr<qbzip::DefaultAppResult> arrived(reinterpret_cast<qbzip::DefaultAppResult*>(message.lParam));
  EXPECT_EQ(arrived->extensions, (std::vector<std::wstring>{L".7z"}));
  DestroyWindow(live);
}

}  // namespace
