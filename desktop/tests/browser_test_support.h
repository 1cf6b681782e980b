// What the archive browser's window tests share: the main window run on
// the test's thread with a script of steps, each tried on a thread timer
// until it reports done, and readers of the window's controls.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/window/main_window.h"
#include "desktop/window/main_window_run.h"
#include "desktop/window/main_window_state.h"

namespace qbzip::testing_support {

// One step of a script: returns true once it is done, false to be asked
// again on the next tick.
struct Step {
  const char* what;
  std::function<bool(MainWindowState&)> done;
};

struct Script {
  std::vector<Step> steps;
  std::size_t next = 0;
  ULONGLONG deadline = 0;
  bool inStep = false;
  const char* stuckAt = nullptr;
};

inline Script*& RunningScript() {
  static Script* script = nullptr;
  return script;
}

inline void CALLBACK ScriptTick(HWND, UINT, UINT_PTR timer, DWORD) {
  Script* script = RunningScript();
  HWND window = ActiveMainWindow();
  // A step may open a modal loop that ticks again: one step at a time.
  if (script == nullptr || window == nullptr || script->inStep) return;
  MainWindowState* state = StateOf(window);
  if (state == nullptr) return;
  if (GetTickCount64() > script->deadline) {
    script->stuckAt = script->next < script->steps.size() ? script->steps[script->next].what : "closing";
    KillTimer(nullptr, timer);
    DestroyWindow(window);  // whatever is up; its owned boxes go with it
    return;
  }
  while (script->next < script->steps.size()) {
    script->inStep = true;
    const bool done = script->steps[script->next].done(*state);
    script->inStep = false;
    if (!done) return;
    ++script->next;
    if (!IsWindow(window)) break;
  }
  KillTimer(nullptr, timer);
  if (IsWindow(window)) PostMessageW(window, WM_CLOSE, 0, 0);
}

// Opens the main window on `archive`, runs the steps on its thread and closes
// it; fails the test with the step that did not finish in time.
inline int Browse(const std::wstring& archive, std::vector<Step> steps, DWORD timeoutMs = 40000) {
  Script script;
  script.steps = std::move(steps);
  script.deadline = GetTickCount64() + timeoutMs;
  RunningScript() = &script;
  const UINT_PTR timer = SetTimer(nullptr, 0, 15, ScriptTick);
  const int result = RunMainWindow(archive);
  KillTimer(nullptr, timer);
  RunningScript() = nullptr;
  EXPECT_EQ(result, 0) << "the window ran";
  EXPECT_EQ(script.stuckAt, nullptr) << "stuck at: " << script.stuckAt;
  EXPECT_EQ(script.next, script.steps.size());
  return result;
}

inline bool Listed(const MainWindowState& state) { return !state.loaderThread && state.root != nullptr; }

inline std::wstring StatusText(const MainWindowState& state) {
  wchar_t text[1024] = {};
  SendMessageW(state.status, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text));
  return text;
}

inline int ListCount(const MainWindowState& state) {
  return static_cast<int>(SendMessageW(state.list, LVM_GETITEMCOUNT, 0, 0));
}

// A cell as the list shows it (through its display-info request).
inline std::wstring Cell(const MainWindowState& state, int item, int column) {
  wchar_t text[512] = {};
  LVITEMW request{};
  request.iSubItem = column;
  request.pszText = text;
  request.cchTextMax = 512;
  SendMessageW(state.list, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&request));
  return text;
}

inline std::vector<std::wstring> Column(const MainWindowState& state, int column) {
  std::vector<std::wstring> cells;
  for (int item = 0; item < ListCount(state); ++item) cells.push_back(Cell(state, item, column));
  return cells;
}

inline std::wstring TreeText(const MainWindowState& state, HTREEITEM item) {
  wchar_t text[512] = {};
  TVITEMW read{};
  read.mask = TVIF_TEXT | TVIF_HANDLE;
  read.hItem = item;
  read.pszText = text;
  read.cchTextMax = 512;
  SendMessageW(state.tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&read));
  return text;
}

inline HTREEITEM TreeNext(const MainWindowState& state, HTREEITEM item, UINT which) {
  return reinterpret_cast<HTREEITEM>(SendMessageW(state.tree, TVM_GETNEXTITEM, which, reinterpret_cast<LPARAM>(item)));
}

inline std::vector<std::wstring> TreeChildren(const MainWindowState& state, HTREEITEM item) {
  std::vector<std::wstring> texts;
  for (HTREEITEM child = TreeNext(state, item, TVGN_CHILD); child != nullptr; child = TreeNext(state, child, TVGN_NEXT))
    texts.push_back(TreeText(state, child));
  return texts;
}

inline HTREEITEM TreeItemOf(const MainWindowState& state, const std::wstring& path) {
  auto found = state.treeItemOfPath.find(path);
  return found == state.treeItemOfPath.end() ? nullptr : found->second;
}

inline void SendListKey(MainWindowState& state, WORD key) {
  NMLVKEYDOWN press{};
  press.hdr = {state.list, static_cast<UINT_PTR>(kListId), LVN_KEYDOWN};
  press.wVKey = key;
  SendMessageW(state.window, WM_NOTIFY, kListId, reinterpret_cast<LPARAM>(&press));
}

inline void ClickColumn(MainWindowState& state, int column) {
  NMLISTVIEW click{};
  click.hdr = {state.list, static_cast<UINT_PTR>(kListId), LVN_COLUMNCLICK};
  click.iItem = -1;
  click.iSubItem = column;
  SendMessageW(state.window, WM_NOTIFY, kListId, reinterpret_cast<LPARAM>(&click));
}

// The user opening a tree item's button.
inline void ExpandByUser(MainWindowState& state, HTREEITEM item) {
  NMTREEVIEWW expanding{};
  expanding.hdr = {state.tree, static_cast<UINT_PTR>(kTreeId), TVN_ITEMEXPANDINGW};
  expanding.action = TVE_EXPAND;
  expanding.itemNew.hItem = item;
  SendMessageW(state.window, WM_NOTIFY, kTreeId, reinterpret_cast<LPARAM>(&expanding));
  SendMessageW(state.tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
}

inline void SelectListItems(MainWindowState& state, const std::vector<int>& items) {
  LVITEMW none{};
  none.stateMask = LVIS_SELECTED;
  SendMessageW(state.list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
  for (int item : items) {
    LVITEMW selected{};
    selected.state = LVIS_SELECTED;
    selected.stateMask = LVIS_SELECTED;
    SendMessageW(state.list, LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&selected));
  }
}

// The list item showing the row named `name`, -1 when none.
inline int ItemNamed(const MainWindowState& state, const std::wstring& name) {
  for (int item = 0; item < ListCount(state); ++item)
    if (Cell(state, item, 0) == name) return item;
  return -1;
}

// A message box of this thread captioned `caption`, with its text.
inline HWND MessageBoxUp(const wchar_t* caption, std::wstring* text = nullptr) {
  struct Search {
    const wchar_t* caption;
    HWND found;
  } search{caption, nullptr};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        wchar_t name[64] = {}, title[256] = {};
        GetClassNameW(window, name, 64);
        GetWindowTextW(window, title, 256);
        if (std::wstring(name) != L"#32770" || std::wstring(title) != s->caption || !IsWindowVisible(window))
          return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  if (search.found != nullptr && text != nullptr) {
    wchar_t body[1024] = {};
    GetDlgItemTextW(search.found, 0xFFFF, body, 1024);
    *text = body;
  }
  return search.found;
}

}  // namespace qbzip::testing_support
