// Close coordination across processes: instances (qb_upd_instance) and the
// updater's side (qb_upd_client) on a desktop of the test's own, so that
// the close windows of test programs running beside this one are not among
// the peers (EnumWindows sees one desktop).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/jobs/win32_handles.h"
#include "desktop/tests/win32_test_support.h"
#include "desktop/window/updater_close_rules.h"
#include "upd_instance_protocol.h"

namespace {

using qbzip::UniqueHandle;
using qbzip::testing::WinePathFromEnvironment;
using qbzip::testing_support::InstanceCommand;

class PrivateDesktop {
 public:
  PrivateDesktop() {
    name_ = L"qbupd-" + std::to_wstring(GetCurrentProcessId());
    desktop_ = CreateDesktopW(name_.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    // This thread has no windows yet, so it may move: it then sees (and
    // finds) the instances' windows.
    if (desktop_ != nullptr) moved_ = SetThreadDesktop(desktop_) != FALSE;
  }
  ~PrivateDesktop() {
    if (desktop_ != nullptr) CloseDesktop(desktop_);
  }
  PrivateDesktop(const PrivateDesktop&) = delete;
  PrivateDesktop& operator=(const PrivateDesktop&) = delete;
  bool Ready() const { return desktop_ != nullptr && moved_; }
  std::wstring& Name() { return name_; }

 private:
  std::wstring name_;
  HDESK desktop_ = nullptr;
  bool moved_ = false;
};

PrivateDesktop& Desktop() {
  static PrivateDesktop desktop;
  return desktop;
}

UniqueHandle Start(const std::wstring& program, const std::wstring& arguments) {
  std::wstring commandLine = L"\"" + program + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.lpDesktop = Desktop().Name().data();
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &info)) {
    ADD_FAILURE() << "could not start a test program (" << qbzip::testing::ErrorCodeText(GetLastError()) << ")";
    return UniqueHandle();
  }
  CloseHandle(info.hThread);
  return UniqueHandle(info.hProcess);
}

struct WindowSearch {
  DWORD process;
  const wchar_t* className;
  HWND found = nullptr;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM searchRecord) {
  auto& search = *reinterpret_cast<WindowSearch*>(searchRecord);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (process != search.process || lstrcmpW(name, search.className) != 0) return TRUE;
  if (GetWindowTextLengthW(window) != 0 && lstrcmpW(name, qbzip::kUpdCloseWindowClass) == 0) return TRUE;  // the spy
  search.found = window;
  return FALSE;
}

// Up to 30 s: a process starts slowly under Wine on a loaded machine.
HWND WaitForWindow(DWORD process, const wchar_t* className) {
  for (int i = 0; i < 600; ++i) {
    WindowSearch search{process, className};
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) return search.found;
    Sleep(50);
  }
  return nullptr;
}

// A process the test started on its desktop, with its close window; ended
// by the test when still running.
class ChildInstance {
 public:
  ChildInstance(const std::wstring& program, const std::wstring& arguments) : process_(Start(program, arguments)) {
    if (!process_) return;
    id_ = GetProcessId(process_.get());
    closeWindow_ = WaitForWindow(id_, qbzip::kUpdCloseWindowClass);
  }
  ~ChildInstance() {
    if (Running()) TerminateProcess(process_.get(), 9);
  }
  ChildInstance(const ChildInstance&) = delete;
  ChildInstance& operator=(const ChildInstance&) = delete;

  bool Ready() const { return closeWindow_ != nullptr; }
  bool Running() const { return process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }
  DWORD Id() const { return id_; }
  // Waits for the process to end; its exit code, or -1.
  int WaitForExit(DWORD milliseconds = 30000) {
    if (WaitForSingleObject(process_.get(), milliseconds) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_.get(), &code);
    return static_cast<int>(code);
  }

 private:
  UniqueHandle process_;
  DWORD id_ = 0;
  HWND closeWindow_ = nullptr;
};

// An instance as qb_upd_instance plays it, driven into busy states.
class Instance : public ChildInstance {
 public:
  explicit Instance(const std::wstring& arguments)
      : ChildInstance(WinePathFromEnvironment("QB_UPD_INSTANCE"), arguments) {
    if (Ready() && arguments != L"--verb") main_ = WaitForWindow(Id(), qbzip::testing_support::kInstanceMainClass);
  }

  // Puts the instance into a state and, but for a hang, waits until the
  // command has taken effect (the acknowledgement posted after it counted).
  void Do(InstanceCommand command, LPARAM argument = 0) {
    const LRESULT before = Ask(InstanceCommand::kAcknowledged);
    Post(command, argument);
    if (command == InstanceCommand::kHang) return;
    Post(InstanceCommand::kAcknowledge, 0);
    // A dialog being built keeps the instance from answering for a while;
    // an instance that closes once idle may be gone before it answers.
    bool acknowledged = false;
    for (int i = 0; i < 300 && !acknowledged && Running(); ++i) {
      const LRESULT now = Ask(InstanceCommand::kAcknowledged);
      acknowledged = now != -1 && now != before;
      if (!acknowledged) Sleep(100);
    }
    EXPECT_TRUE(acknowledged || !Running()) << "the command never took effect";
  }
  // Spy counts: busy queries and close requests that reached the second
  // close window of this process. False when the instance did not answer.
  bool Report(LONG& queries, LONG& closes) {
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(main_, qbzip::testing_support::kInstanceCommandMessage,
                             static_cast<WPARAM>(InstanceCommand::kReport), 0, SMTO_BLOCK, 300, &answer))
      return false;
    queries = LOWORD(answer);
    closes = HIWORD(answer);
    return true;
  }

 private:
  void Post(InstanceCommand command, LPARAM argument) {
    PostMessageW(main_, qbzip::testing_support::kInstanceCommandMessage, static_cast<WPARAM>(command), argument);
  }
  // A question answered at once; -1 when the instance did not answer.
  LRESULT Ask(InstanceCommand question) {
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(main_, qbzip::testing_support::kInstanceCommandMessage, static_cast<WPARAM>(question), 0,
                             SMTO_BLOCK, 1000, &answer))
      return -1;
    return static_cast<LRESULT>(answer);
  }

  HWND main_ = nullptr;
};

// quorbit-zip.exe itself, as installed.
class ProgramInstance : public ChildInstance {
 public:
  explicit ProgramInstance(const std::wstring& arguments)
      : ChildInstance(WinePathFromEnvironment("QB_INSTALLED_DIR") + L"\\quorbit-zip.exe", arguments) {}
};

// The updater's busy query to an instance's close window: 0 idle, 1 busy,
// 2 no answer (qb_upd_client's exit code).
int AskBusy(const ChildInstance& target, WPARAM wParam) {
  UniqueHandle client = Start(WinePathFromEnvironment("QB_UPD_CLIENT"),
                              L"busy " + std::to_wstring(target.Id()) + L" " + std::to_wstring(wParam));
  if (!client || WaitForSingleObject(client.get(), 20000) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  GetExitCodeProcess(client.get(), &code);
  return static_cast<int>(code);
}

// The close request: from the updater, or tagged as forwarded by an instance.
void RequestClose(const ChildInstance& target, bool tagged) {
  UniqueHandle client =
      Start(WinePathFromEnvironment("QB_UPD_CLIENT"),
            L"close " + std::to_wstring(target.Id()) + (tagged ? L" tagged" : L""));
  ASSERT_TRUE(client);
  ASSERT_EQ(WaitForSingleObject(client.get(), 20000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(client.get(), &code);
  ASSERT_EQ(code, 0u) << "the client found no close window";
}

// Long enough for a forwarded request and two close-wait ticks.
void LetRequestsSettle() { Sleep(1500); }

TEST(UpdCloseAcrossProcesses, BusyAnswersForwardingAndClosing) {
  ASSERT_TRUE(Desktop().Ready());
  Instance spyOwner(L"--spy");  // also holds a second close window of its own process
  Instance other(L"");
  ASSERT_TRUE(spyOwner.Ready());
  ASSERT_TRUE(other.Ready());

  // Idle instances answer 0, asked about themselves or about everyone.
  EXPECT_EQ(AskBusy(spyOwner, qbzip::kAskAllInstances), 0);
  EXPECT_EQ(AskBusy(spyOwner, qbzip::kAskThisInstanceOnly), 0);
  EXPECT_EQ(AskBusy(other, qbzip::kAskAllInstances), 0);
  LONG spyQueries = 0, spyCloses = 0;
  ASSERT_TRUE(spyOwner.Report(spyQueries, spyCloses));
  const LONG spyQueriesBefore = spyQueries;  // asked by `other`, whose peer it is

  // Each state makes `other` busy: asked directly, and through its peer.
  const struct {
    const char* what;
    InstanceCommand enter;
    InstanceCommand leave;
  } busyStates[] = {
      {"progress window", InstanceCommand::kOpenProgress, InstanceCommand::kCloseProgress},
      {"modal settings dialog", InstanceCommand::kShowSettings, InstanceCommand::kEndModal},
      {"label editor", InstanceCommand::kEditLabel, InstanceCommand::kEndLabelEdit},
      {"message box of the main window", InstanceCommand::kShowMessageBox, InstanceCommand::kEndModal},
  };
  for (const auto& state : busyStates) {
    SCOPED_TRACE(state.what);
    other.Do(state.enter);
    EXPECT_EQ(AskBusy(other, qbzip::kAskThisInstanceOnly), 1);
    EXPECT_EQ(AskBusy(spyOwner, qbzip::kAskThisInstanceOnly), 0) << "a peer question is about the asked only";
    EXPECT_EQ(AskBusy(spyOwner, qbzip::kAskAllInstances), 1) << "one busy peer makes the answer busy";
    other.Do(state.leave);
    EXPECT_EQ(AskBusy(spyOwner, qbzip::kAskAllInstances), 0) << "idle again once it ends";
  }

  // A hung peer counts as busy, answered while it still hangs.
  other.Do(InstanceCommand::kHang, 8000);
  EXPECT_EQ(AskBusy(spyOwner, qbzip::kAskAllInstances), 1);
  LONG ignored = 0;
  EXPECT_FALSE(other.Report(ignored, ignored)) << "the answer came before the peer woke";
  for (int i = 0; i < 100 && !other.Report(ignored, ignored); ++i) Sleep(100);
  EXPECT_EQ(AskBusy(spyOwner, qbzip::kAskAllInstances), 0);

  ASSERT_TRUE(spyOwner.Report(spyQueries, spyCloses));
  EXPECT_EQ(spyQueries, spyQueriesBefore) << "the own process's close windows are never asked";

  // A tagged request is not passed on: `other` waits (busy), the idle
  // instance beside it is not closed. Then `other` closes at its first idle tick.
  other.Do(InstanceCommand::kOpenProgress);
  RequestClose(other, true);
  LetRequestsSettle();
  EXPECT_TRUE(other.Running()) << "busy: not closed";
  EXPECT_TRUE(spyOwner.Running()) << "a tagged request went no further";
  other.Do(InstanceCommand::kCloseProgress);
  EXPECT_EQ(other.WaitForExit(), 0) << "closed once idle";

  // A verb-mode instance is busy to every query and deaf to close requests;
  // it passes nothing on either.
  Instance verb(L"--verb");
  Instance idle(L"");
  ASSERT_TRUE(verb.Ready());
  ASSERT_TRUE(idle.Ready());
  EXPECT_EQ(AskBusy(verb, qbzip::kAskThisInstanceOnly), 1);
  EXPECT_EQ(AskBusy(verb, qbzip::kAskAllInstances), 1);
  EXPECT_EQ(AskBusy(spyOwner, qbzip::kAskAllInstances), 1) << "the verb-mode peer is busy";
  RequestClose(verb, false);
  LetRequestsSettle();
  EXPECT_TRUE(verb.Running());
  EXPECT_TRUE(idle.Running()) << "verb mode forwards nothing";
  EXPECT_TRUE(spyOwner.Running());

  // The updater's request to a busy instance: passed on to every other
  // instance (not to its own process), the idle one closes at once, the
  // busy one once its job ends, the verb-mode one never.
  spyOwner.Do(InstanceCommand::kOpenProgress);
  ASSERT_TRUE(spyOwner.Report(spyQueries, spyCloses));
  const LONG spyClosesBefore = spyCloses;
  RequestClose(spyOwner, false);
  EXPECT_EQ(idle.WaitForExit(), 0) << "the forwarded request closed the idle instance";
  EXPECT_TRUE(spyOwner.Running()) << "busy: waits";
  ASSERT_TRUE(spyOwner.Report(spyQueries, spyCloses));
  EXPECT_EQ(spyCloses, spyClosesBefore) << "no request is forwarded within the own process";
  spyOwner.Do(InstanceCommand::kCloseProgress);
  EXPECT_EQ(spyOwner.WaitForExit(), 0);
  EXPECT_TRUE(verb.Running());
}

// The program as users start it: the browser window's close window is idle
// and closes the window at once; the new-archive dialog for paths on the
// command line makes its instance busy for good.
TEST(UpdCloseAcrossProcesses, TheProgramItself) {
  ASSERT_TRUE(Desktop().Ready());
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring first = std::wstring(temp) + L"qbupd-" + std::to_wstring(GetCurrentProcessId()) + L"-a.txt";
  const std::wstring second = std::wstring(temp) + L"qbupd-" + std::to_wstring(GetCurrentProcessId()) + L"-b.txt";
  for (const std::wstring& path : {first, second}) {
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(file);
  }

  ProgramInstance browser(L"");
  ProgramInstance dialog(L"\"" + first + L"\" \"" + second + L"\"");
  ASSERT_TRUE(browser.Ready());
  ASSERT_TRUE(dialog.Ready());
  EXPECT_EQ(AskBusy(browser, qbzip::kAskThisInstanceOnly), 0);
  EXPECT_EQ(AskBusy(dialog, qbzip::kAskThisInstanceOnly), 1);
  EXPECT_EQ(AskBusy(browser, qbzip::kAskAllInstances), 1) << "the dialog's instance is busy";

  RequestClose(browser, false);
  EXPECT_EQ(browser.WaitForExit(), 0) << "the idle browser closed";
  EXPECT_TRUE(dialog.Running()) << "the dialog's instance ignores the forwarded request";
  DeleteFileW(first.c_str());
  DeleteFileW(second.c_str());
}

}  // namespace
