// The updater's side of the close coordination, for the multi-process test:
// finds the close window of a process on its own desktop and sends it the
// busy query or posts it the close request, as the updater does.
//
//   qb_upd_client busy <pid> <wParam>   exit code: the answer (0 idle, 1 busy),
//                                       2 when the call failed or timed out
//   qb_upd_client close <pid> [tagged]  posts WM_CLOSE, lParam 0 or the
//                                       forwarding tag; exit code 0
// Exit code 3: no close window of that process. A close window with a
// title (the multi-process test's spy) is not the process's own.
#include <windows.h>

#include <cwchar>
#include <string>

#include "desktop/window/updater_close_rules.h"

namespace {

struct Search {
  DWORD process = 0;
  HWND found = nullptr;
};

BOOL CALLBACK MatchCloseWindow(HWND window, LPARAM searchRecord) {
  auto& search = *reinterpret_cast<Search*>(searchRecord);
  wchar_t name[32] = {};
  GetClassNameW(window, name, 32);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != search.process || std::wcscmp(name, qbzip::kUpdCloseWindowClass) != 0) return TRUE;
  // The real one has no title; the test's spy window has one.
  if (GetWindowTextLengthW(window) != 0) return TRUE;
  search.found = window;
  return FALSE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 64;
  const std::wstring command = argv[1];
  Search search;
  search.process = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10));
  EnumWindows(MatchCloseWindow, reinterpret_cast<LPARAM>(&search));
  if (search.found == nullptr) return 3;

  if (command == L"busy" && argc >= 4) {
    const UINT busyMessage = RegisterWindowMessageW(qbzip::kBusyQueryMessage);
    const WPARAM wParam = static_cast<WPARAM>(std::wcstoul(argv[3], nullptr, 10));
    // The updater's own query: 2 s, the answer preset to busy.
    DWORD_PTR answer = 1;
    const LRESULT answered = SendMessageTimeoutW(search.found, busyMessage, wParam, 0,
                                                 SMTO_ABORTIFHUNG | SMTO_BLOCK, 2000, &answer);
    if (answered == 0) return 2;
    return answer != 0 ? 1 : 0;
  }
  if (command == L"close") {
    const bool tagged = argc >= 4 && std::wcscmp(argv[3], L"tagged") == 0;
    PostMessageW(search.found, WM_CLOSE, 0, tagged ? static_cast<LPARAM>(qbzip::kForwardedCloseTag) : 0);
    return 0;
  }
  return 64;
}
