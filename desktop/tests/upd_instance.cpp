// One instance of the program as the updater's close coordination meets it,
// for the multi-process test: a main window with a one-row list (the state
// record the close window reads), its close window and the program's main
// loop. The test puts it into the states that make an instance busy with
// kInstanceCommand posted to the main window:
//
//   qb_upd_instance             a browser instance
//   qb_upd_instance --verb      a job-switch instance (verb mode), no main window
//   qb_upd_instance --spy       also a second close window of its own process
//                               that counts what reaches it (kInstanceReport)
//
// It prints nothing; it ends with 0 when its main window closes.
#include <windows.h>
#include <commctrl.h>

#include <cstring>
#include <memory>

#include "desktop/integration/integration_services.h"
#include "desktop/jobs/progress_window.h"
#include "desktop/jobs/settings_dialog.h"
#include "desktop/window/main_window_state.h"
#include "desktop/window/updater_close_window.h"
#include "upd_instance_protocol.h"

namespace {

using qbzip::testing_support::InstanceCommand;

std::unique_ptr<qbzip::ProgressWindow> progress;
unsigned char progressCancelled = 0;
LONG spyQueries = 0;
LONG spyCloses = 0;
LONG acknowledged = 0;
bool leavingModal = false;  // kEndModal came; the dialog or box has not returned yet
constexpr UINT_PTR kAcknowledgeTimer = 7;

// Timers come after the quit message that ends a dialog's loop.
void CALLBACK AcknowledgeWhenBack(HWND window, UINT, UINT_PTR timer, DWORD) {
  if (leavingModal) return;
  KillTimer(window, timer);
  ++acknowledged;
}

// The spy: a close window of this process that must never be asked.
WNDPROC spyOriginal = nullptr;
LRESULT CALLBACK SpyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != 0 && message == qbzip::UpdBusyMessage()) {
    ++spyQueries;
    return 0;
  }
  if (message == WM_CLOSE) {
    ++spyCloses;
    return 0;
  }
  return CallWindowProcW(spyOriginal, window, message, wParam, lParam);
}

WNDPROC editorOriginal = nullptr;
LRESULT CALLBACK KeepEditingProc(HWND editor, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KILLFOCUS) return 0;
  return CallWindowProcW(editorOriginal, editor, message, wParam, lParam);
}

BOOL CALLBACK FindThreadWindowOfClass(HWND window, LPARAM found) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  auto* wanted = reinterpret_cast<std::pair<const wchar_t*, HWND>*>(found);
  if (lstrcmpW(name, wanted->first) != 0) return TRUE;
  wanted->second = window;
  return FALSE;
}

HWND ThreadWindowOfClass(const wchar_t* className) {
  std::pair<const wchar_t*, HWND> wanted{className, nullptr};
  EnumThreadWindows(GetCurrentThreadId(), FindThreadWindowOfClass, reinterpret_cast<LPARAM>(&wanted));
  return wanted.second;
}

LRESULT Perform(HWND window, InstanceCommand command, LPARAM argument) {
  qbzip::MainWindowState* state = qbzip::StateOf(window);
  switch (command) {
    case InstanceCommand::kOpenProgress:
      progress = std::make_unique<qbzip::ProgressWindow>(L"busy", &progressCancelled, window);
      return 0;
    case InstanceCommand::kCloseProgress:
      progress.reset();
      return 0;
    case InstanceCommand::kEditLabel:
      SetFocus(state->list);
      // Other programs' windows on the shared X display take the focus at
      // any time, which would end the edit: the editor here ignores that.
      if (HWND editor = ListView_EditLabel(state->list, 0))
        editorOriginal = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(editor, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(KeepEditingProc)));
      return 0;
    case InstanceCommand::kEndLabelEdit:
      ListView_CancelEditLabel(state->list);
      return 0;
    case InstanceCommand::kShowMessageBox:
      // Runs its own loop below the main loop until kEndModal.
      MessageBoxW(window, L"busy", L"Quorbit Zip", MB_OK);
      leavingModal = false;
      return 0;
    case InstanceCommand::kShowSettings:
      qbzip::ShowSettingsDialog(window, qbzip::ProgramSettingsIntegration());
      leavingModal = false;
      return 0;
    case InstanceCommand::kEndModal:
      leavingModal = true;
      if (HWND box = ThreadWindowOfClass(L"#32770")) SendMessageW(box, WM_COMMAND, IDOK, 0);
      if (HWND dialog = ThreadWindowOfClass(qbzip::kSettingsDialogClass)) SendMessageW(dialog, WM_CLOSE, 0, 0);
      return 0;
    case InstanceCommand::kHang:
      Sleep(static_cast<DWORD>(argument));
      return 0;
    case InstanceCommand::kReport:
      return MAKELRESULT(spyQueries, spyCloses);
    case InstanceCommand::kAcknowledge:
      // A dialog's loop still takes posted messages before it ends, with
      // the main window still disabled: count once it has returned.
      if (leavingModal)
        SetTimer(window, kAcknowledgeTimer, 10, AcknowledgeWhenBack);
      else
        ++acknowledged;
      return 0;
    case InstanceCommand::kAcknowledged:
      return acknowledged;
  }
  return 0;
}

LRESULT CALLBACK InstanceMainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      auto* state = static_cast<qbzip::MainWindowState*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
      state->window = window;
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
      state->list = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_EDITLABELS, 0, 0,
                                    300, 200, window, reinterpret_cast<HMENU>(qbzip::kListId), nullptr, nullptr);
      LVCOLUMNW column{};
      column.mask = LVCF_WIDTH | LVCF_TEXT;
      column.cx = 200;
      column.pszText = const_cast<wchar_t*>(L"name");
      ListView_InsertColumn(state->list, 0, &column);
      LVITEMW item{};
      item.mask = LVIF_TEXT;
      item.pszText = const_cast<wchar_t*>(L"a.txt");
      ListView_InsertItem(state->list, &item);
      return 0;
    }
    case WM_DESTROY:
      qbzip::SetActiveMainWindow(nullptr);
      qbzip::SetMainWindow(nullptr);
      PostQuitMessage(0);
      return 0;
    default:
      if (message == qbzip::testing_support::kInstanceCommandMessage)
        return Perform(window, static_cast<InstanceCommand>(wParam), lParam);
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

// The main window's loop as RunMainWindow runs it.
int RunMainLoop() {
  qbzip::MainLoopRunning = true;
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    qbzip::DispatchedMessage = &message;
    TranslateMessage(&message);
    DispatchMessageW(&message);
    qbzip::DispatchedMessage = nullptr;
  }
  qbzip::MainLoopRunning = false;
  return static_cast<int>(message.wParam);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  const bool verb = argc > 1 && std::wcscmp(argv[1], L"--verb") == 0;
  const bool spy = argc > 1 && std::wcscmp(argv[1], L"--spy") == 0;
  if (verb) {
    qbzip::CreateBusyUpdCloseWindow();
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    return 0;
  }

  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = InstanceMainProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = qbzip::testing_support::kInstanceMainClass;
  RegisterClassExW(&windowClass);
  qbzip::MainWindowState state;
  HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"instance", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300,
                                nullptr, nullptr, windowClass.hInstance, &state);
  if (window == nullptr) return 3;
  qbzip::SetActiveMainWindow(window);
  qbzip::SetMainWindow(window);
  ShowWindow(window, SW_SHOWNOACTIVATE);
  if (qbzip::CreateUpdCloseWindow(window) == nullptr) return 3;
  if (spy) {
    // Titled, so that the client does not take it for the real one.
    HWND second = CreateWindowExW(WS_EX_TOOLWINDOW, qbzip::kUpdCloseWindowClass, L"spy", WS_POPUP, 0, 0, 0, 0, window,
                                  nullptr, windowClass.hInstance, nullptr);
    spyOriginal = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(second, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SpyProc)));
  }
  return RunMainLoop();
}
