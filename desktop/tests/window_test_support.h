// What the window tests share: a stand-in main window, reading a window's
// text, and driving a modal window of the test's own thread. For the last, a
// thread timer, which the window's message loop dispatches like everything
// of the thread, waits for the window to show and hands it to the test,
// which looks at it and answers it with messages. Windows are looked for on
// this thread only: tests run side by side on one Wine desktop, and a prompt
// of the same class in another test program must not be taken for ours.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

namespace qbzip::testing_support {

// A plain visible top-level window standing in for the main window.
struct Frame {
  HWND window = CreateWindowExW(0, L"STATIC", L"main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                                nullptr, nullptr, nullptr);
  Frame() = default;
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
  ~Frame() {
    if (IsWindow(window)) DestroyWindow(window);
  }
};

inline std::wstring TextOf(HWND window) {
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  return text;
}

struct ModalWatch {
  const wchar_t* className = nullptr;  // null: any class
  const wchar_t* title = nullptr;      // null: any title
  std::function<void(HWND)> act;
  ULONGLONG deadline = 0;
  bool seen = false;
  bool timedOut = false;
};

inline ModalWatch& CurrentWatch() {
  static ModalWatch watch;
  return watch;
}

inline BOOL CALLBACK MatchThreadWindow(HWND window, LPARAM found) {
  const ModalWatch& watch = CurrentWatch();
  if (!IsWindowVisible(window)) return TRUE;
  wchar_t text[256] = {};
  if (watch.className != nullptr) {
    GetClassNameW(window, text, 256);
    if (lstrcmpW(text, watch.className) != 0) return TRUE;
  }
  if (watch.title != nullptr) {
    GetWindowTextW(window, text, 256);
    if (lstrcmpW(text, watch.title) != 0) return TRUE;
  }
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

inline void CALLBACK WatchTick(HWND, UINT, UINT_PTR timer, DWORD) {
  ModalWatch& watch = CurrentWatch();
  HWND found = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), MatchThreadWindow, reinterpret_cast<LPARAM>(&found));
  if (found == nullptr) {
    if (GetTickCount64() < watch.deadline) return;
    // Never shown: end whatever loop runs rather than hang the test run.
    KillTimer(nullptr, timer);
    watch.timedOut = true;
    PostQuitMessage(0);
    return;
  }
  KillTimer(nullptr, timer);
  watch.seen = true;
  watch.act(found);
}

// Runs `ask` (which shows a modal window and returns its answer) with `act`
// applied to the window once it shows.
template <typename Ask>
auto WhenShown(const wchar_t* className, const wchar_t* title, std::function<void(HWND)> act, Ask ask) {
  ModalWatch& watch = CurrentWatch();
  watch.className = className;
  watch.title = title;
  watch.act = std::move(act);
  watch.deadline = GetTickCount64() + 10000;
  watch.seen = false;
  watch.timedOut = false;
  SetTimer(nullptr, 0, 20, WatchTick);
  auto result = ask();
  EXPECT_TRUE(watch.seen) << "the window never showed";
  if (watch.timedOut) {
    MSG quit;
    PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
  }
  return result;
}

// Where an edit that holds a path shows it on the screen: read left to
// right (its first character left of its last) and starting at the edge
// where the window's layout starts, the right one in a right-to-left
// language. `path` is put in first, short enough to fit the box unscrolled.
inline void ExpectPathReadsLeftToRight(HWND edit, const std::wstring& path, bool rightToLeft) {
  SetWindowTextW(edit, path.c_str());
  SendMessageW(edit, EM_SETSEL, 0, 0);
  const auto onScreen = [edit](int index) {
    const LRESULT at = SendMessageW(edit, EM_POSFROMCHAR, static_cast<WPARAM>(index), 0);
    POINT point{static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))};
    ClientToScreen(edit, &point);
    return point.x;
  };
  const LONG first = onScreen(0), last = onScreen(static_cast<int>(path.size()) - 1);
  EXPECT_LT(first, last) << "the path reads right to left";
  RECT box{};
  GetWindowRect(edit, &box);
  const LONG before = std::min(first, last) - box.left, after = box.right - std::max(first, last);
  if (rightToLeft) {
    EXPECT_LT(after, before) << "the path does not start at the right";
  } else {
    EXPECT_LT(before, after) << "the path does not start at the left";
  }
}

}  // namespace qbzip::testing_support
