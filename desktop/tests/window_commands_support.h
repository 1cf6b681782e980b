// What the main window's command tests share: the real main window run with
// a script of steps, a watchdog that answers every message box and keeps
// its caption and text, work queued for the window's own loop, and readers
// for the status bar and the list.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/translator.h"
#include "desktop/tests/drop_blocks.h"
#include "desktop/tests/win32_test_support.h"
#include "desktop/jobs/operations_table.h"
#include "desktop/window/archive_commands.h"
#include "desktop/window/archive_loading.h"
#include "desktop/window/entry_commands.h"
#include "desktop/window/entry_list.h"
#include "desktop/window/main_window.h"
#include "desktop/window/main_window_run.h"
#include "desktop/window/main_window_state.h"

namespace qbzip::testing {

inline std::string Narrow(const std::wstring& text) { return Utf16ToUtf8(text.c_str()); }

inline std::wstring WindowText(HWND window) {
  wchar_t text[2048] = {};
  GetWindowTextW(window, text, 2048);
  return text;
}

// A message box as the watchdog met it.
struct SeenBox {
  std::wstring caption;
  std::wstring text;
  int defaultButton = 0;  // the button drawn as the default, 0 when none
};

// Answers every message box of this thread (a "#32770" dialog holding the
// message text as control 0xFFFF) with `answer` when the box has that
// button, else with OK, and keeps what it showed. A thread timer of its
// own, so that it answers inside any modal loop.
class BoxWatchdog {
 public:
  std::vector<SeenBox> seen;
  int answer = IDOK;

  BoxWatchdog() {
    Current() = this;
    timer_ = SetTimer(nullptr, 0, 30, &BoxWatchdog::Tick);
  }
  ~BoxWatchdog() {
    KillTimer(nullptr, timer_);
    Current() = nullptr;
  }
  BoxWatchdog(const BoxWatchdog&) = delete;
  BoxWatchdog& operator=(const BoxWatchdog&) = delete;

  std::wstring All() const {
    std::wstring all;
    for (const SeenBox& box : seen) all += L"[" + box.caption + L"] " + box.text + L"\n";
    return all;
  }

 private:
  static BoxWatchdog*& Current() {
    static BoxWatchdog* current = nullptr;
    return current;
  }
  static BOOL CALLBACK Answer(HWND window, LPARAM data) {
    auto* self = reinterpret_cast<BoxWatchdog*>(data);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    HWND text = GetDlgItem(window, 0xFFFF);
    if (std::wstring(name) != L"#32770" || text == nullptr || !IsWindowVisible(window)) return TRUE;
    for (HWND done : self->answered_)
      if (done == window) return TRUE;
    self->answered_.push_back(window);
    SeenBox box;
    box.caption = WindowText(window);
    box.text = WindowText(text);
    // The default button: the one drawn as such, else the one with the
    // focus (Wine gives the box's default button the focus and answers
    // DM_GETDEFID with the first button whatever the flags).
    for (int id : {IDOK, IDCANCEL, IDYES, IDNO}) {
      HWND button = GetDlgItem(window, id);
      if (button != nullptr && (GetWindowLongW(button, GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON) box.defaultButton = id;
    }
    HWND focus = GetFocus();
    if (box.defaultButton == 0 && focus != nullptr && GetParent(focus) == window) box.defaultButton = GetDlgCtrlID(focus);
    self->seen.push_back(box);
    const int button = GetDlgItem(window, self->answer) != nullptr ? self->answer : IDOK;
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(window, button)));
    return TRUE;
  }
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    BoxWatchdog* self = Current();
    if (self == nullptr) return;
    std::erase_if(self->answered_, [](HWND window) { return !IsWindow(window); });
    EnumThreadWindows(GetCurrentThreadId(), Answer, reinterpret_cast<LPARAM>(self));
  }
  UINT_PTR timer_ = 0;
  std::vector<HWND> answered_;
};

// Work run from the window's own message loop, outside the script's step,
// so that the script and the watchdog go on while it runs a modal loop.
inline std::deque<std::function<void()>>& PendingWork() {
  static std::deque<std::function<void()>> pending;
  return pending;
}
inline void CALLBACK RunPendingWork(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  if (PendingWork().empty()) return;
  std::function<void()> work = std::move(PendingWork().front());
  PendingWork().pop_front();
  work();
}
inline void RunSoon(std::function<void()> work) {
  PendingWork().push_back(std::move(work));
  SetTimer(nullptr, 0, 1, RunPendingWork);
}

// The user's temporary folder moved to a folder of the test's own while it
// lives, so that "qbv" folders can be counted.
class PrivateTempFolder {
 public:
  PrivateTempFolder() {
    for (int k = 0; k < 2; ++k) {
      wchar_t value[1024] = {};
      if (GetEnvironmentVariableW(kNames[k], value, 1024) > 0) saved_[k] = value;
      SetEnvironmentVariableW(kNames[k], folder_.Path().c_str());
    }
  }
  ~PrivateTempFolder() {
    for (int k = 0; k < 2; ++k) SetEnvironmentVariableW(kNames[k], saved_[k].empty() ? nullptr : saved_[k].c_str());
  }
  const std::wstring& Path() const { return folder_.Path(); }

 private:
  static constexpr const wchar_t* kNames[2] = {L"TMP", L"TEMP"};
  TempFolder folder_;
  std::wstring saved_[2];
};

// The main window of this run, once it exists.
inline HWND& MainWindow() {
  static HWND window = nullptr;
  return window;
}
inline MainWindowState& State() { return *StateOf(MainWindow()); }

// Runs the real main window (no archive) with `steps` from its first
// moment; the last step closes it. Returns RunMainWindow's code.
inline int RunMainWindowWith(const std::vector<UiScript::Step>& steps) {
  MainWindow() = nullptr;
  UiScript script([] {
    if (MainWindow() != nullptr && IsWindow(MainWindow())) DestroyWindow(MainWindow());
  });
  script.Then([] {
    MainWindow() = ActiveMainWindow();
    return MainWindow() != nullptr && StateOf(MainWindow()) != nullptr;
  });
  for (const UiScript::Step& step : steps) script.Then(step);
  script.Then([] {
    PostMessageW(MainWindow(), WM_CLOSE, 0, 0);
    return true;
  });
  const int code = RunMainWindow(L"");
  EXPECT_TRUE(script.Finished()) << "the window closed before its script ended";
  return code;
}

inline std::wstring StatusText() {
  HWND status = State().status;
  const auto length = LOWORD(SendMessageW(status, SB_GETTEXTLENGTHW, 0, 0));
  std::wstring text(length + 1, L'\0');
  SendMessageW(status, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text.data()));
  text.resize(length);
  return text;
}

// The listing of `path` has been handed over and the list shows it.
inline bool ListingShown(const std::wstring& path) {
  const MainWindowState& state = State();
  return state.archivePath == path && !state.loaderThread && state.root != nullptr;
}

// The list item showing the row named `name`; -1 when none does.
inline int ItemOfRow(const std::wstring& name) {
  const int count = static_cast<int>(SendMessageW(State().list, LVM_GETITEMCOUNT, 0, 0));
  for (int item = 0; item < count; ++item) {
    const ListRow* row = RowAt(State(), item);
    if (row != nullptr && row->name == name) return item;
  }
  return -1;
}

// Exactly these rows selected, the first one focused.
inline bool SelectRows(const std::vector<std::wstring>& names) {
  HWND list = State().list;
  LVITEMW none{};
  none.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
  bool first = true;
  for (const std::wstring& name : names) {
    const int item = ItemOfRow(name);
    if (item < 0) return false;
    LVITEMW chosen{};
    chosen.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    chosen.state = LVIS_SELECTED | (first ? LVIS_FOCUSED : 0);
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&chosen));
    first = false;
  }
  return true;
}

// A dropped-file block in global memory, as a window gets it with
// WM_DROPFILES; the window's DragFinish frees it.
inline HDROP MakeRawDrop(const DropBytes& bytes) {
  HGLOBAL memory = GlobalAlloc(GHND, bytes.size());
  std::copy(bytes.begin(), bytes.end(), static_cast<BYTE*>(GlobalLock(memory)));
  GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

// The block Explorer hands a window for these paths.
inline HDROP MakeDrop(const std::vector<std::wstring>& paths) { return MakeRawDrop(WideDropBlock(DropListOf(paths))); }

// A file of the command fixtures (make_command_fixtures.sh).
inline std::wstring Fixture(const wchar_t* name) {
  return WinePathFromEnvironment("QB_COMMAND_FIXTURES") + L"\\" + name;
}

// Where the edited archives stay for the outside tools (the tools check).
inline std::wstring ToolsCopy(const wchar_t* fixture, const wchar_t* name) {
  const char* folder = std::getenv("QB_COMMANDS_TOOLS_DIR");
  const std::wstring target = (folder == nullptr ? std::wstring(L".") : Utf8ToUtf16(folder)) + L"\\" + name;
  CopyFileW(Fixture(fixture).c_str(), target.c_str(), FALSE);
  return target;
}

// Every window-command test: no updater, the program's own windows where
// no seam is set, an empty operations table afterwards, settings in a
// private key.
class WindowCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("QB_COMMAND_FIXTURES"), nullptr);
    SetEnvironmentVariableW(L"QB_NOUPDATE", L"1");
    SetArchiveCommandSeams({});
    SetEntryCommandSeams({});
  }
  void TearDown() override {
    SetArchiveCommandSeams({});
    SetEntryCommandSeams({});
    InstallOperations(OperationsTable{});
  }
  PrivateUserKey userKey_;
};

// An archive in the window with its listing, without the loader.
inline void PretendOpen(const std::wstring& path, bool listed, const std::wstring& password = L"") {
  MainWindowState& state = State();
  state.archivePath = path;
  state.password = password;
  state.root = listed ? BuildTree({{L"docs/a.txt", 6, 6, 0}, {L"readme.txt", 8, 8, 0}}) : nullptr;
}

}  // namespace qbzip::testing
