// The archive browser's side of bench/browse-bench, watched from outside:
// starts quorbit-zip.exe on an archive, waits until the main window's entry
// list holds the expected number of items, then (with --interact) clicks a
// column header and types one character into the filter box, each timed
// until the window has handled it. Prints one "name seconds" line per
// measure; exit code 1 when the list never fills.
//
//   browse_bench_probe <quorbit-zip.exe> <archive> <expected items> [--interact]
#include <windows.h>
#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Found {
  DWORD process;
  HWND window;
};

BOOL CALLBACK FindMainWindow(HWND window, LPARAM data) {
  auto* found = reinterpret_cast<Found*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (owner == found->process && std::wcscmp(name, L"QBZipNativeMain") == 0) {
    found->window = window;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: browse_bench_probe <quorbit-zip.exe> <archive> <expected items> [--interact]\n");
    return 2;
  }
  const long expected = std::wcstol(argv[3], nullptr, 10);
  const bool interact = argc > 4 && std::wcscmp(argv[4], L"--interact") == 0;
  std::wstring commandLine = L"\"" + std::wstring(argv[1]) + L"\" \"" + argv[2] + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  const Clock::time_point start = Clock::now();
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
    std::fprintf(stderr, "cannot start quorbit-zip.exe\n");
    return 1;
  }
  Found found{started.dwProcessId, nullptr};
  HWND list = nullptr;
  long items = -1;
  while (SecondsSince(start) < 120) {
    if (found.window == nullptr) EnumWindows(FindMainWindow, reinterpret_cast<LPARAM>(&found));
    if (found.window != nullptr && list == nullptr) list = GetDlgItem(found.window, 101);
    if (list != nullptr) {
      DWORD_PTR count = 0;
      if (SendMessageTimeoutW(list, LVM_GETITEMCOUNT, 0, 0, SMTO_NORMAL, 1000, &count)) items = static_cast<long>(count);
      if (items == expected) break;
    }
    Sleep(5);
  }
  int result = 0;
  if (items != expected) {
    std::fprintf(stderr, "the list shows %ld items, not %ld\n", items, expected);
    result = 1;
  } else {
    std::printf("filled %.3f\n", SecondsSince(start));
    if (interact) {
      // A click on the header of column 1 (compressed size), as the mouse
      // gives it; the list sorts before the button-up message returns.
      HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
      const int x = static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0)) + 10;
      Clock::time_point click = Clock::now();
      SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, 5));
      SendMessageW(header, WM_LBUTTONUP, 0, MAKELPARAM(x, 5));
      std::printf("column-click %.3f\n", SecondsSince(click));
      // One keystroke in the filter box: the list is refilled before the
      // character message returns.
      HWND filter = GetDlgItem(found.window, 103);
      Clock::time_point key = Clock::now();
      SendMessageW(filter, WM_CHAR, L'7', 0);
      std::printf("filter-key %.3f\n", SecondsSince(key));
      DWORD_PTR count = 0;
      SendMessageTimeoutW(list, LVM_GETITEMCOUNT, 0, 0, SMTO_NORMAL, 1000, &count);
      std::printf("filtered-items %ld\n", static_cast<long>(count));
    }
  }
  if (found.window != nullptr) PostMessageW(found.window, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(started.hProcess, 20000) != WAIT_OBJECT_0) TerminateProcess(started.hProcess, 1);
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return result;
}
