// The updater run end to end in a test build: the updater thread against the
// local HTTPS server, with this build's test key and signers and the signed
// stand-in installer, one scenario per outcome. Each checks the result log,
// upd-attempt.txt, whether the installer file remains, whether the installer
// ran, and the message boxes (which a watchdog records and answers).
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "desktop/integration/update_decision.h"
#include "desktop/integration/update_files.h"
#include "desktop/integration/update_progress_window.h"
#include "desktop/integration/update_transport.h"
#include "desktop/integration/updater_run.h"
#include "desktop/integration/updater_seams.h"
#include "desktop/tests/update_test_support.h"
#include "desktop/tests/win32_test_support.h"
#include "desktop/window/updater_close_window.h"

namespace qbzip {
namespace {

using namespace update_testing;
using testing::IsDirectory;
using testing::IsFile;
using testing::ReadText;
using testing::WinePath;
using testing::WriteText;
using Lines = std::vector<std::string>;

// SetUp also stores this version as last-version.txt. Raising it means reworking the scenario
// versions written out as text, such as the 0.11.13 to 0.11.14 rise.
constexpr const char* kCurrent = "0.11.14";
// The last part must equal kInstallerName: InstallersLeft and the cached-download test look for
// the file under that name.
constexpr const char* kKey = "zip/QuorbitZip-0.12.0-setup.exe";
constexpr const wchar_t* kInstallerName = L"QuorbitZip-0.12.0-setup.exe";

// What the run showed and did, seen from this instance's side.
struct Observed {
  std::vector<std::wstring> boxes;  // caption "|" text of each message box
  int closeRequests = 0;
  int busyQueries = 0;
  // Sampled inside the window procedure at the moment of a busy query, so it needs a progress
  // window that exists but is not visible.
  bool progressHiddenWhileBusy = false;
  // Set only after progressHiddenWhileBusy, so a window that was visible from the start does not
  // count.
  bool progressShownAfterWait = false;
  bool progressHadCancel = false;
};

// Stands in for this instance's QBZipUpdClose window: answers the busy query
// as the scenario says and records close requests.
struct CloseWindow {
  // Gets the number of the query, counted from 1 over the whole run, and returns true for busy.
  // The default is idle at once.
  std::function<bool(int query)> busy = [](int) { return false; };
  // When false the updater outlives its own close request, as the test of an installer that ends
  // first needs.
  bool quitUpdaterOnClose = true;
  DWORD updaterThread = 0;
  Observed* observed = nullptr;
  HWND window = nullptr;

  // The class stays registered for the life of the process, so from the second Run on
  // RegisterClassExW fails and the window is created from the earlier registration. The result is
  // therefore not checked.
  CloseWindow() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = Procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"QBZipUpdCloseTest";
    RegisterClassExW(&windowClass);
    window = CreateWindowExW(WS_EX_TOOLWINDOW, windowClass.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                             nullptr, windowClass.hInstance, nullptr);
    // Messages sent during creation arrive before this pointer is set. The procedure finds null
    // for them and leaves them to DefWindowProcW.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~CloseWindow() { DestroyWindow(window); }

  // Windows calls this on the thread that created the window, which is the one looping in Run.
  // That is why Observed is filled without a lock.
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<CloseWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    const UINT query = UpdBusyMessage();
    // Message 0 is WM_NULL, so without the zero test a failed message id would turn stray WM_NULLs
    // into busy queries.
    if (self != nullptr && message == query && query != 0) {
      const int asked = ++self->observed->busyQueries;
      HWND progress = UpdProgress().window.load();
      if (progress != nullptr && !IsWindowVisible(progress)) self->observed->progressHiddenWhileBusy = true;
      return self->busy(asked) ? 1 : 0;
    }
    if (self != nullptr && message == WM_CLOSE) {
      ++self->observed->closeRequests;
      // The close ends this program, and with it the updater thread.
      if (self->quitUpdaterOnClose) PostThreadMessageW(self->updaterThread, WM_QUIT, 0, 0);
      // Returning here keeps the message from DefWindowProcW, which would destroy the window. It
      // has to live until the destructor, since the updater holds its handle.
      return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }
};

// Joins the texts of the direct children of class Static, in window order. Button captions stay
// out, and a text beyond 1023 characters is cut.
std::wstring AllText(HWND window) {
  std::wstring text;
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t className[32] = {}, value[1024] = {};
    GetClassNameW(child, className, 32);
    GetWindowTextW(child, value, 1024);
    if (lstrcmpiW(className, L"Static") == 0 && value[0] != L'\0') text += value;
  }
  return text;
}

class UpdaterRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TrustTestCa();
    SetUpdaterAppId("zip");
  }

  // Fresh calls this again between the cases of one test, so whatever a scenario may change has to
  // be reset here and not only once per test.
  void SetUp() override {
    UseTestServer();
    SetEnvironmentVariableW(L"QB_UPD_DRYRUN", nullptr);
    SetEnvironmentVariableW(L"QB_RECORDER_LOG", (temp_ / L"recorder.log").c_str());
    SetEnvironmentVariableW(L"QB_RECORDER_WAIT_MS", L"4000");
    SetEnvironmentVariableW(L"QB_RECORDER_EXIT", nullptr);
    UpdaterSeams& seams = UpdaterTestSeams();
    seams.settleMs = 0;
    seams.afterNoticeMs = 0;
    seams.busyPollMs = 200;
    // The function seams may hold lambdas that refer to locals of an earlier scenario, so they are
    // cleared before the next run can call them.
    seams.finalUrl = nullptr;
    seams.startInstaller = nullptr;
    seams.beforeLock = nullptr;
    // The progress state is shared by the whole process. A cancel left over from one scenario
    // would otherwise still be set in the next.
    UpdProgress().cancelRequested.store(false);
    UpdProgress().noCancel.store(false);
    state_ = UpdaterStateDir();
    ASSERT_FALSE(state_.empty());
    testing::RemoveTree(state_);
    state_ = UpdaterStateDir();
    // Equal to the running version, so no notice of a finished update adds a box or a log line.
    // NoticeAfterARiseOnce overwrites or deletes this file.
    WriteText(state_ + L"\\last-version.txt", std::string(kCurrent) + "\n");
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Quorbit\\zip");
    // Starts the request log afresh, so a check that nothing was downloaded is not upset by an
    // earlier scenario.
    DeleteFileW(WinePath(Variable("QB_UPD_SERVE_DIR") + "/requests.log").c_str());
  }
  void TearDown() override {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Quorbit\\zip");
    SetEnvironmentVariableW(L"QB_UPD_DRYRUN", nullptr);
  }

  // Publishes a signed manifest for `installer` and the installer itself.
  void Publish(const std::string& latest, const std::string& installer, const std::string& minSupported = "0.10.0",
               const std::string& how = "") {
    // The manifest is built from the same bytes that are served, so hash and size agree. Cases
    // that want a mismatch publish first and then serve one of the two paths again. `how` affects
    // the download only.
    Serve("/update/v1", SignedManifest(ManifestBody(latest, minSupported, kKey, installer)));
    Serve(std::string("/dl/") + kKey, installer, how);
  }
  static std::string Signed(const char* who) { return ReadText(InstallerCopy(who)); }

  // Runs the updater thread to its end while this thread plays the UI
  // thread: it owns the close window and answers every message box (No to
  // the homepage offer), and `watch` sees each tick.
  Observed Run(std::function<void(CloseWindow&)> prepare = {}, std::function<void(Observed&)> watch = {}) {
    // Declared before the close window, so it is destroyed after it and the window procedure never
    // writes to a dead object.
    Observed observed;
    CloseWindow close;
    close.observed = &observed;
    // Runs before the thread exists, so the scenario's settings are in place for the first query.
    if (prepare) prepare(close);
    // The thread gets the address of this local, so Run must not return while the thread is still
    // running.
    StoredUpdaterConfig config{"zip", kCurrent, L"Quorbit Zip", close.window, UpdBusyMessage()};
    DWORD threadId = 0;
    // Created suspended so that updaterThread is filled in before any close request can arrive.
    // Otherwise the WM_QUIT could be posted to thread 0 and the updater would not end.
    UniqueHandle thread(CreateThread(nullptr, 0, UpdaterThread, &config, CREATE_SUSPENDED, &threadId));
    close.updaterThread = threadId;
    ResumeThread(thread.get());
    const ULONGLONG deadline = GetTickCount64() + 40000;
    HANDLE handle = thread.get();
    // Wakes for a message or after 50 ms at the latest. The timeout matters because a message box
    // on the updater thread puts nothing in this thread's queue, yet must be noticed and answered.
    // The loop ends when the thread handle is signalled.
    while (MsgWaitForMultipleObjects(1, &handle, FALSE, 50, QS_ALLINPUT) != WAIT_OBJECT_0) {
      // Peeking also delivers messages sent from other threads, so a query that is sent rather
      // than posted gets its answer here.
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
      AnswerBoxes(observed);
      if (HWND progress = UpdProgress().window.load()) {
        if (GetDlgItem(progress, kUpdCancelId) != nullptr) observed.progressHadCancel = true;
        // Checked on each tick after the messages are handled, so the hidden state recorded by a
        // query comes first.
        if (observed.progressHiddenWhileBusy && IsWindowVisible(progress)) observed.progressShownAfterWait = true;
      }
      if (watch) watch(observed);
      if (GetTickCount64() > deadline) {
        ADD_FAILURE() << "the updater did not end";
        // Last resort after 40 seconds: the thread still uses config and the close window, which
        // are about to go out of scope.
        TerminateThread(handle, 1);
        break;
      }
    }
    CloseUpdProgress();
    return observed;
  }

  // Walks the top-level windows of the dialog class #32770, which message boxes use, and keeps the
  // visible ones of this process. Each search continues from the previous box, so several open
  // boxes are handled in one tick.
  static void AnswerBoxes(Observed& observed) {
    HWND box = nullptr;
    while ((box = FindWindowExW(nullptr, box, L"#32770", nullptr)) != nullptr) {
      DWORD process = 0;
      GetWindowThreadProcessId(box, &process);
      if (process != GetCurrentProcessId() || !IsWindowVisible(box)) continue;
      wchar_t caption[128] = {};
      GetWindowTextW(box, caption, 128);
      observed.boxes.push_back(std::wstring(caption) + L"|" + AllText(box));
      // Posted, so the box's own thread carries out the answer and this loop does not wait for it.
      // A box without a No button gets OK.
      PostMessageW(box, WM_COMMAND, GetDlgItem(box, IDNO) != nullptr ? IDNO : IDOK, 0);
      // The box may still exist at the next tick. Hidden, it fails the visibility test above and
      // is not recorded twice.
      ShowWindow(box, SW_HIDE);  // seen once
    }
  }

  // The log's lines as code TAB detail (time and app id checked and dropped).
  Lines LogLines() {
    // The log grows over several runs of one test, so a second Run is checked against the lines of
    // both. A missing log gives an empty list.
    Lines lines;
    const std::string log = ReadText(temp_ / L"qbpc-upd-last.txt");
    if (log == "<missing>") return lines;
    std::size_t at = 0;
    while (at < log.size()) {
      const std::size_t end = log.find("\r\n", at);
      if (end == std::string::npos) {
        ADD_FAILURE() << "a line without CR LF: " << log.substr(at);
        break;
      }
      const std::string line = log.substr(at, end - at);
      // For a time followed by TAB zip TAB handed-off TAB 0.12.0, this finds the first TAB. Adding
      // 5 skips TAB, zip and TAB and leaves handed-off TAB 0.12.0.
      const std::size_t appId = line.find("\tzip\t");
      EXPECT_NE(appId, std::string::npos) << line;
      if (appId != std::string::npos) lines.push_back(line.substr(appId + 5));
      at = end + 2;
    }
    return lines;
  }
  // Starts a scenario over: empty temporary folder, state and machine values.
  void Fresh() {
    // Must come before a scenario is arranged, because it wipes the state folder, the machine
    // values and the seams. The temporary folder is made again at the same path, so redirect_
    // stays valid.
    TearDown();
    testing::RemoveTree(temp_.Path());
    CreateDirectoryW(temp_.Path().c_str(), nullptr);
    SetUp();
  }
  // The installer's record of its last run on this machine.
  void SetMachineValues(const std::wstring& result, const std::wstring& target, bool terminated = true) {
    // With `terminated` false the stored size leaves out the final null: 64 characters take 128
    // bytes instead of 130. A failed assertion returns from this helper only, not from the test.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Quorbit\\zip\\Update", 0, nullptr, 0,
                              KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const auto set = [&](const wchar_t* name, const std::wstring& value) {
      const DWORD bytes = static_cast<DWORD>((value.size() + (terminated ? 1 : 0)) * sizeof(wchar_t));
      RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes);
    };
    set(L"LastResult", result);
    set(L"LastTarget", target);
    RegCloseKey(key);
  }
  std::string Attempt() { return ReadText(state_ + L"\\upd-attempt.txt"); }
  std::string Recorded() { return ReadText(temp_ / L"recorder.log"); }
  // The installer files left in staging folders.
  int InstallersLeft() {
    // Counts staging folders that hold the file under its final name; a file with another name is
    // not counted.
    int count = 0;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((temp_ / L"qbpc-upd-*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    do {
      // The log qbpc-upd-last.txt matches the search pattern too, so plain files are passed over.
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        count += IsFile(temp_ / (std::wstring(found.cFileName) + L"\\" + kInstallerName)) ? 1 : 0;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return count;
  }
  // Waits for the stand-in installer's line (it is started asynchronously).
  std::string AwaitRecorded() {
    // Waits up to 100 times 50 ms, five seconds in all. On a timeout it returns "<missing>", which
    // the caller's comparison then reports.
    for (int i = 0; i < 100 && Recorded() == "<missing>"; ++i) Sleep(50);
    return Recorded();
  }

  // Order matters: redirect_ is initialised from temp_ and, being declared later, is destroyed
  // before it.
  testing::TempFolder temp_;
  TempRedirect redirect_{temp_.Path()};
  std::wstring state_;
};

// The closing words of a box that offers the homepage: get the new version there and install it,
// open it now? Their presence tells such boxes from those without the offer.
const std::wstring kFallbackTail = L"홈페이지에서 새 판을 받아 설치해 주십시오. 지금 홈페이지를 열까요?";

// The normal case, from which the others depart. The run ends because the close window answers the
// close request with WM_QUIT to the updater thread, so the installer may not have written its line
// yet when Run returns.
TEST_F(UpdaterRun, HandsOffToTheSignedInstallerWithAuto) {
  const std::string installer = Signed("ours");
  Publish("0.12.0", installer);
  const Observed observed = Run();
  EXPECT_EQ(LogLines(), Lines{"handed-off\t0.12.0"});
  EXPECT_EQ(AwaitRecorded(), "/AUTO\n") << "the installer ran with /AUTO";
  EXPECT_EQ(observed.closeRequests, 1) << "every instance is asked to close";
  EXPECT_TRUE(observed.boxes.empty());
  EXPECT_TRUE(observed.progressHadCancel);
  // The record is parsed rather than compared as text, since it also holds a time that the test
  // cannot know.
  UpdateAttempt attempt;
  ASSERT_TRUE(ParseUpdateAttempt(Attempt(), attempt)) << Attempt();
  EXPECT_EQ(attempt.sha256, Sha256Hex(installer));
  EXPECT_EQ(attempt.target, "0.12.0");
  EXPECT_EQ(attempt.count, 1) << "the new record stays";
  EXPECT_EQ(InstallersLeft(), 1) << "the installer runs from its staging folder";
}

// Outcomes that never start the installer, each from one small change to
// the normal case.
TEST_F(UpdaterRun, RefusalsNeverStartTheInstaller) {
  // `arrange` is called inside the loop after Fresh; run any earlier, its changes would be wiped.
  // `boxes` counts message boxes, each of which must offer the homepage.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    Lines log;
    int boxes;
    int installersLeft;
  };
  const std::string ours = Signed("ours");
  const Case cases[] = {
      {"up to date", [&] { Publish(kCurrent, ours); }, {"up-to-date\t0.11.14"}, 0, 0},
      {"a lower latest", [&] { Publish("0.11.2", ours, "0.11.0"); }, {"up-to-date\t0.11.2"}, 0, 0},
      {"no manifest", [&] { Serve("/update/v1", "", "status 404"); }, {"no-manifest"}, 0, 0},
      {"bad manifest signature",
       [&] {
         Publish("0.12.0", ours);
         std::string manifest = SignedManifest(ManifestBody("0.12.0", "0.10.0", kKey, ours));
         // Changes one character after signing and keeps the length, so the manifest still reads
         // as a higher version and only the signature can turn it down.
         manifest[manifest.find("0.12.0")] = '9';  // 9.12.0, not what was signed
         Serve("/update/v1", manifest);
       },
       {"bad-manifest-sig"}, 0, 0},
      {"wrong hash",
       [&] {
         Publish("0.12.0", ours);
         std::string other = ours;
         // Flipping one bit keeps the size, so only the hash can tell the two files apart. The
         // installer must be longer than 4000 bytes.
         other[4000] ^= 0x01;
         Serve(std::string("/dl/") + kKey, other);
       },
       {"dl-sha"}, 1, 0},
      {"unsigned installer",
       [&] { Publish("0.12.0", Signed("unsigned")); }, {"bad-signature\t3001"}, 1, 0},
      {"foreign signer", [&] { Publish("0.12.0", Signed("foreign")); }, {"bad-signature\t3003"}, 1, 0},
      {"rolled back on this machine",
       [&] {
         Publish("0.12.0", ours);
         // The target equals the version on offer, which is what ties the recorded roll-back to
         // this update.
         SetMachineValues(L"reverted", L"0.12.0");
       },
       {"machine-refuse\t0.12.0"}, 0, 0},
      {"attempt record cannot be stored",
       [&] {
         Publish("0.12.0", ours);
         // A folder in the place of the record file makes it impossible to write the record there.
         CreateDirectoryW((state_ + L"\\upd-attempt.txt").c_str(), nullptr);
       },
       {"no-persist"}, 0, 0},
      {"installer changed before the lock",
       [&] {
         Publish("0.12.0", ours);
         // Appends one byte after the download has passed its checks, so the refusal must come
         // from the hash taken again under the lock. Share mode 0 makes the open fail if the file
         // is still held open elsewhere.
         UpdaterTestSeams().beforeLock = [](const std::wstring& path) {
           HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr);
           DWORD written = 0;
           WriteFile(file, "x", 1, &written, nullptr);
           CloseHandle(file);
         };
       },
       {"relock-sha"}, 1, 0},
      {"installer gone before the lock",
       [&] {
         Publish("0.12.0", ours);
         // The 2 in the expected log line is ERROR_FILE_NOT_FOUND, the reason the file cannot be
         // opened for locking.
         UpdaterTestSeams().beforeLock = [](const std::wstring& path) { DeleteFileW(path.c_str()); };
       },
       {"lock-failed\t2"}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    c.arrange();
    const Observed observed = Run();
    EXPECT_EQ(LogLines(), c.log);
    EXPECT_EQ(static_cast<int>(observed.boxes.size()), c.boxes);
    for (const std::wstring& box : observed.boxes) {
      // rfind from position 0 can match only at the start, so this checks that the caption is the
      // program's name.
      EXPECT_EQ(box.rfind(L"Quorbit Zip|", 0), 0u) << ToUtf8(box);
      EXPECT_NE(box.find(kFallbackTail), std::wstring::npos) << ToUtf8(box);
    }
    EXPECT_EQ(InstallersLeft(), c.installersLeft);
    EXPECT_EQ(Recorded(), "<missing>") << "the installer never ran";
    EXPECT_EQ(observed.closeRequests, 0);
    const std::string attempt = Attempt();
    // Both forms mean that no attempt was recorded: either there is no file, or the file holds the
    // empty record with a count of zero.
    EXPECT_TRUE(attempt == "<missing>" || attempt == "v1\t\t\t0\t0\n") << "no attempt counted: " << attempt;
  }
}

// Without a usable temporary folder the run ends where it would stage the
// download, as when no folder can be made; nothing goes to the root of the
// current drive (a drive of the test's own, run_on_own_drive.sh).
TEST_F(UpdaterRun, WithoutATemporaryFolderTheRunEndsAndNothingLandsAtTheDriveRoot) {
  const std::string drive = Variable("QB_OWN_DRIVE");
  if (drive.empty()) GTEST_SKIP() << "runs on a drive of its own (run_on_own_drive.sh)";
  const std::wstring root = FromUtf8(drive) + L"\\";
  // Done while the usual current directory and temporary folder are still in place.
  Publish("0.12.0", Signed("ours"));
  wchar_t previous[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, previous);
  // Makes the drive root the current directory, so a path built from an empty folder name would
  // land where FolderNames can see it.
  ASSERT_TRUE(SetCurrentDirectoryW(root.c_str()));
  Observed observed;
  {
    // A name of 300 characters exceeds MAX_PATH (260), so TempDir gives an empty string. The
    // redirect ends with this block, after the run.
    TempRedirect tooLong(root + std::wstring(300, L'a'));
    ASSERT_EQ(TempDir(), L"");
    observed = Run();
  }
  SetCurrentDirectoryW(previous);
  EXPECT_TRUE(FolderNames(root).empty()) << "no staging folder, no log at the root";
  ASSERT_EQ(observed.boxes.size(), 1u);
  EXPECT_NE(observed.boxes[0].find(L"새 판을 받을 자리를 만들지 못했습니다."), std::wstring::npos)
      << ToUtf8(observed.boxes[0]);
  EXPECT_EQ(Recorded(), "<missing>") << "the installer never ran";
  EXPECT_EQ(observed.closeRequests, 0);
}

TEST_F(UpdaterRun, LoopGuardOffersTheHomepageOnceThenStaysSilent) {
  const std::string installer = Signed("ours");
  Publish("0.12.0", installer);
  // Two attempts for exactly this file and version, the last 100 seconds ago. The first run shows
  // the box and raises the count to 3; the second finds 3, logs only and leaves the record as it
  // is.
  UpdateAttempt tried{Sha256Hex(installer), "0.12.0", UnixNow() - 100, 2};
  WriteText(state_ + L"\\upd-attempt.txt", FormatUpdateAttempt(tried));
  Observed first = Run();
  EXPECT_EQ(LogLines(), Lines{"loop-guard\t0.12.0"});
  ASSERT_EQ(first.boxes.size(), 1u);
  EXPECT_NE(first.boxes[0].find(L"자동 업데이트를 끝내지 못했습니다."), std::wstring::npos);
  tried.count = 3;
  // Comparing the whole text also shows that the time of the last attempt was not renewed.
  EXPECT_EQ(Attempt(), FormatUpdateAttempt(tried));
  // Runs again without Fresh, because the record and the log of the first run are what this one is
  // tested on.
  Observed second = Run();
  EXPECT_EQ(LogLines(), (Lines{"loop-guard\t0.12.0", "loop-guard\t0.12.0"}));
  EXPECT_TRUE(second.boxes.empty());
  EXPECT_EQ(Attempt(), FormatUpdateAttempt(tried));
  EXPECT_EQ(Recorded(), "<missing>");
}

TEST_F(UpdaterRun, DryRunDescribesTheStartAndRestoresTheRecord) {
  const std::string installer = Signed("ours");
  // The lowest supported version, 0.12.0, lies above the running 0.11.14, which is what makes the
  // update required.
  Publish("0.12.0", installer, "0.12.0");  // required: no cancel button
  const std::wstring dry = temp_ / L"dry.txt";
  SetEnvironmentVariableW(L"QB_UPD_DRYRUN", dry.c_str());
  const Observed observed = Run();
  EXPECT_EQ(LogLines(), Lines{"dryrun"});
  EXPECT_FALSE(observed.progressHadCancel) << "a required update cannot be cancelled";
  const std::string line = ReadText(dry);
  const std::string head = "would-run\t0.12.0\t" + Sha256Hex(installer) + "\t" + std::to_string(installer.size()) +
                           "\tsig-ok\t" + ToUtf8(temp_.Path()) + "\\qbpc-upd-";
  // The line is checked from both ends because the rest of the staging folder's name, between head
  // and tail, is not known beforehand.
  EXPECT_EQ(line.rfind(head, 0), 0u) << line;
  const std::string tail = "\\QuorbitZip-0.12.0-setup.exe\n";
  EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
  EXPECT_EQ(Attempt(), "v1\t\t\t0\t0\n") << "the old (empty) record back";
  EXPECT_EQ(InstallersLeft(), 1);
  EXPECT_EQ(Recorded(), "<missing>");
}

TEST_F(UpdaterRun, EarlierDownloadIsReusedAndItsFolderKept) {
  const std::string installer = Signed("ours");
  Publish("0.12.0", installer);
  // The file has the published name and bytes, so it can stand for the download. The second folder
  // is just as old but holds nothing of use, which shows that reuse and not age decides what is
  // kept.
  const std::wstring old = temp_ / L"qbpc-upd-0123456789ab";
  WriteText(old + L"\\" + kInstallerName, installer);
  const std::wstring expired = temp_ / L"qbpc-upd-ba9876543210";
  WriteText(expired + L"\\other.exe", "old");
  // Done after the files are written, since creating a file in a folder renews the folder's time.
  // 2 * 86400 seconds are two days.
  AgeFolder(old, 2 * 86400);
  AgeFolder(expired, 2 * 86400);
  SetEnvironmentVariableW(L"QB_UPD_DRYRUN", (temp_ / L"dry.txt").c_str());
  Run();
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(LogLines(), (Lines{"reuse-cached", "dryrun"}));
  EXPECT_TRUE(IsFile(old + L"\\" + kInstallerName)) << "kept, though two days old";
  EXPECT_FALSE(IsDirectory(expired)) << "the other old folder went";
  EXPECT_EQ(ServerRequests().find("/dl/"), std::string::npos) << "nothing downloaded";
}

TEST_F(UpdaterRun, CancelDuringTheDownloadEndsSilently) {
  // Adds 2 MiB (2097152 bytes) so that the transfer is still going when the cancel arrives. The
  // manifest is made for this longer file.
  const std::string installer = Signed("ours") + std::string(2 << 20, '\0');  // a slow, long download
  Publish("0.12.0", installer, "0.10.0", "slow 100");
  const Observed observed = Run({}, [](Observed&) {
    // Posts the command a click on the cancel button would give, on each tick until the request is
    // registered. On early ticks there may be no window yet.
    HWND progress = UpdProgress().window.load();
    if (progress != nullptr && !UpdProgress().cancelRequested.load())
      PostMessageW(progress, WM_COMMAND, kUpdCancelId, 0);
  });
  EXPECT_EQ(LogLines(), Lines{"cancelled"});
  EXPECT_TRUE(observed.boxes.empty());
  EXPECT_EQ(InstallersLeft(), 0) << "the partial file deleted";
}

TEST_F(UpdaterRun, StartFailuresRestoreTheRecord) {
  struct Case {
    DWORD error;
    const wchar_t* box;
  };
  const Case cases[] = {
      {ERROR_CANCELLED, L"업데이트를 취소했습니다. 다음에 프로그램을 켤 때 다시 안내합니다."},
      {ERROR_FILE_NOT_FOUND, L"설치 프로그램을 실행하지 못했습니다."},
  };
  const std::string installer = Signed("ours");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Fresh();
    Publish("0.12.0", installer);
    std::wstring parameters;
    // Replaces the real start. The lambda refers to locals of this iteration, so it may be called
    // only during the Run below; the next SetUp clears it.
    UpdaterTestSeams().startInstaller = [&](SHELLEXECUTEINFOW* info) {
      parameters = std::wstring(info->lpVerb) + L" " + info->lpParameters;
      // Set directly before returning, so that no other call changes the code the updater reads:
      // ERROR_CANCELLED gives "run-failed" with 1223, ERROR_FILE_NOT_FOUND with 2.
      SetLastError(c.error);
      return FALSE;
    };
    const Observed observed = Run();
    EXPECT_EQ(parameters, L"runas /AUTO");
    EXPECT_EQ(LogLines(), Lines{"run-failed\t" + std::to_string(c.error)});
    ASSERT_EQ(observed.boxes.size(), 1u);
    EXPECT_NE(observed.boxes[0].find(c.box), std::wstring::npos) << ToUtf8(observed.boxes[0]);
    // Compares two truth values: the offer must be present for a real failure and absent when the
    // user declined the elevation prompt.
    EXPECT_EQ(observed.boxes[0].find(kFallbackTail) != std::wstring::npos, c.error != ERROR_CANCELLED)
        << "the homepage is not offered for the user's own refusal";
    EXPECT_EQ(Attempt(), "v1\t\t\t0\t0\n") << "the attempt does not count";
    EXPECT_EQ(InstallersLeft(), 1) << "kept for the next start";
  }
}

TEST_F(UpdaterRun, InstallerEndingFirstIsLoggedWithItsExitCode) {
  Publish("0.12.0", Signed("ours"));
  SetEnvironmentVariableW(L"QB_RECORDER_WAIT_MS", L"0");
  SetEnvironmentVariableW(L"QB_RECORDER_EXIT", L"5");
  // Without WM_QUIT the updater stays alive after asking for the close, and so sees the installer
  // process end with code 5.
  const Observed observed = Run([](CloseWindow& close) { close.quitUpdaterOnClose = false; });
  EXPECT_EQ(LogLines(), (Lines{"handed-off\t0.12.0", "installer-ended-first\t5"}));
  // No waiting here: the logged exit code shows that the installer has already finished.
  EXPECT_EQ(Recorded(), "/AUTO\n");
  EXPECT_EQ(observed.closeRequests, 1);
  EXPECT_EQ(Attempt(), "v1\t\t\t0\t0\n") << "the old record back";
}

TEST_F(UpdaterRun, BusyInstancesAreWaitedForTwice) {
  Publish("0.12.0", Signed("ours"));
  int firstWaitQueries = 0, secondWaitQueries = 0;
  std::string recordedDuringWait = "";
  const Observed observed = Run([&](CloseWindow& close) {
    // Busy for two questions of each wait, idle at the third.
    close.busy = [&](int) {
      // The progress window does not exist yet during the first wait, which tells the two waits
      // apart. The run-wide query number is ignored because each wait needs its own count.
      int& asked = UpdProgress().window.load() == nullptr ? firstWaitQueries : secondWaitQueries;
      // Read before the answer is given, so it shows whether the installer had started while
      // instances could still be busy.
      if (secondWaitQueries > 0) recordedDuringWait += Recorded();
      // Counts 1 and 2 answer busy and 3 answers idle, so each wait takes exactly three queries.
      return ++asked <= 2;
    };
  });
  EXPECT_EQ(LogLines(), (Lines{"wait-idle", "wait-idle", "handed-off\t0.12.0"})) << "once per wait";
  EXPECT_EQ(firstWaitQueries, 3);
  EXPECT_EQ(secondWaitQueries, 3);
  EXPECT_TRUE(observed.progressHiddenWhileBusy) << "hidden during the second wait";
  EXPECT_TRUE(observed.progressShownAfterWait) << "and shown again after it";
  EXPECT_EQ(recordedDuringWait.find("/AUTO"), std::string::npos) << "the installer starts only once all are idle";
  EXPECT_EQ(AwaitRecorded(), "/AUTO\n");
}

TEST_F(UpdaterRun, MachineValueThatFillsTheBufferIsReadInsideIt) {
  Publish("0.12.0", Signed("ours"));
  // 64 characters and no terminator: exactly the 128-byte buffer.
  SetMachineValues(std::wstring(64, L'r'), L"0.12.0", false);
  SetEnvironmentVariableW(L"QB_UPD_DRYRUN", (temp_ / L"dry.txt").c_str());
  Run();
  EXPECT_EQ(LogLines(), Lines{"dryrun"}) << "not a roll-back, and nothing read past the buffer";
  // Differs from the refusing value only in its capital letter, and the target matches, so a
  // comparison ignoring case would stop this run.
  SetMachineValues(L"Reverted", L"0.12.0");
  Run();
  // The log continues from the first run, and the installer that the dry run left behind is
  // reused.
  EXPECT_EQ(LogLines(), (Lines{"dryrun", "reuse-cached", "dryrun"})) << "the result compared case-sensitively";
}

TEST_F(UpdaterRun, NoticeAfterARiseOnce) {
  struct Case {
    const char* name;
    std::string stored;  // "<none>": no file
    std::string after;
    Lines log;
    bool notice;
  };
  const Case cases[] = {
      {"first run", "<none>", "0.11.14\n", {"no-manifest"}, false},
      {"rise, CR LF", "0.11.13\r\n", "0.11.14\n", {"updated\t0.11.13->0.11.14", "no-manifest"}, true},
      {"equal", "0.11.14\n", "0.11.14\n", {"no-manifest"}, false},
      {"downgrade", "0.12.0\n", "0.11.14\n", {"no-manifest"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    // With no manifest the run ends silently after the version check, so any box must be the
    // notice.
    Serve("/update/v1", "", "status 404");
    if (c.stored == "<none>") {
      // SetUp has already written the file, so a first run has to be made by deleting it.
      DeleteFileW((state_ + L"\\last-version.txt").c_str());
    } else {
      WriteText(state_ + L"\\last-version.txt", c.stored);
    }
    const Observed observed = Run();
    EXPECT_EQ(ReadText(state_ + L"\\last-version.txt"), c.after);
    EXPECT_EQ(LogLines(), c.log);
    // An assertion rather than an expectation, because boxes[0] is read below. In the rise case
    // the stored CR LF must appear in neither the log line nor the box.
    ASSERT_EQ(observed.boxes.size(), c.notice ? 1u : 0u);
    if (c.notice) {
      EXPECT_EQ(observed.boxes[0], L"Quorbit Zip|Quorbit Zip 0.11.14(으)로 업데이트되었습니다.\n이전 판: 0.11.13");
    }
  }
}

}  // namespace
}  // namespace qbzip
