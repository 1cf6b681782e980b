// Dragging rows out of the real main window with the real engine: an
// unselected row is dragged alone (and becomes the selection), selected rows
// go together, the ".." item drags nothing, and after a drag released over
// nothing the status bar shows the archive's summary as the list wrote it;
// the window does not close while the drag runs.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "desktop/jobs/utf8.h"
#include "desktop/tests/win32_test_support.h"
#include "desktop/window/drag_out.h"
#include "desktop/window/entry_list.h"
#include "desktop/window/main_window.h"
#include "desktop/window/main_window_run.h"

namespace qbzip {
namespace {

using testing::CountMatching;
using testing::ReadText;
using testing::TempFolder;
using testing::UiScript;

std::wstring StatusText(HWND status) {
  wchar_t text[1024] = {};
  SendMessageW(status, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text));
  return text;
}

std::vector<int> SelectedItems(HWND list) {
  std::vector<int> items;
  for (int item = ListView_GetNextItem(list, -1, LVNI_SELECTED); item >= 0;
       item = ListView_GetNextItem(list, item, LVNI_SELECTED)) {
    items.push_back(item);
  }
  return items;
}

void Select(HWND list, const std::vector<int>& items) {
  ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
  for (int item : items) ListView_SetItemState(list, item, LVIS_SELECTED, LVIS_SELECTED);
}

// The dump's lines, each the part below the drag's temporary folder; empty
// when no dump was written.
std::vector<std::wstring> DumpedBelowCopy(const std::wstring& dump, const std::wstring& temp) {
  std::vector<std::wstring> lines;
  const std::string text = ReadText(dump);
  if (text == "<missing>") return lines;
  std::size_t start = 0;
  for (std::size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
    std::wstring path = FromUtf8(text.substr(start, end - start));
    // "<temp>\qbdXXXX.tmp\..." becomes "...".
    const std::size_t copy = path.find(L'\\', temp.size() + 1);
    lines.push_back(path.compare(0, temp.size(), temp) == 0 && copy != std::wstring::npos ? path.substr(copy + 1)
                                                                                          : path);
    start = end + 2;
  }
  return lines;
}

TEST(DragOutOfTheWindow, RowsAsSelectedTheUnselectedAloneAndTheParentItemNever) {
  const char* fixtures = std::getenv("QB_DRAG_FIXTURES");
  ASSERT_NE(fixtures, nullptr);
  const TempFolder temp;
  SetEnvironmentVariableW(L"TMP", temp.Path().c_str());
  SetEnvironmentVariableW(L"TEMP", temp.Path().c_str());
  SetEnvironmentVariableW(L"QB_NOUPDATE", L"1");
  const std::wstring dump = temp / L"dump.txt";

  std::vector<int> afterUnselected;
  std::vector<std::wstring> unselected, together, parent;
  int foldersAfterParent = -1, foldersAfterRelease = -1;
  bool openAfterDrag = false;
  std::wstring statusBefore, statusAfter;
  UiScript script;
  auto state = [] { return StateOf(ActiveMainWindow()); };
  script
      .Then([&] {
        MainWindowState* s = state();
        if (s == nullptr || !s->root) return false;
        // docs holds the folder "sub" and the file "a.txt": below "..", the
        // folder first.
        s->currentFolder = L"docs";
        RefreshList(*s);
        statusBefore = StatusText(s->status);
        return true;
      })
      .Then([&] {
        MainWindowState& s = *state();
        SetEnvironmentVariableW(L"QB_ZIP_DRAGDUMP", dump.c_str());
        Select(s.list, {1});
        BeginListDrag(s, 2);
        unselected = DumpedBelowCopy(dump, temp.Path());
        afterUnselected = SelectedItems(s.list);

        DeleteFileW(dump.c_str());
        Select(s.list, {1, 2});
        BeginListDrag(s, 1);
        together = DumpedBelowCopy(dump, temp.Path());

        DeleteFileW(dump.c_str());
        const int folders = CountMatching(temp.Path(), L"qbd*.tmp");
        BeginListDrag(s, 0);
        parent = DumpedBelowCopy(dump, temp.Path());
        foldersAfterParent = CountMatching(temp.Path(), L"qbd*.tmp") - folders;

        // A real drag, released over nothing: the files go, the summary
        // stays, and a close asked for meanwhile is refused.
        SetEnvironmentVariableW(L"QB_ZIP_DRAGDUMP", nullptr);
        SetCursorPos(5, 1000);
        const int before = CountMatching(temp.Path(), L"qbd*.tmp");
        HWND window = s.window;
        SetDragStartHook([window] { PostMessageW(window, WM_CLOSE, 0, 0); });
        BeginListDrag(s, 2);
        SetDragStartHook({});
        foldersAfterRelease = CountMatching(temp.Path(), L"qbd*.tmp") - before;
        statusAfter = StatusText(s.status);
        openAfterDrag = IsWindow(window) != FALSE;
        PostMessageW(s.window, WM_CLOSE, 0, 0);
        return true;
      });
  const std::wstring archive = FromUtf8(fixtures) + L"\\tree.zip";
  EXPECT_EQ(RunMainWindow(archive), 0);
  ASSERT_TRUE(script.Finished()) << "the archive never finished loading";
  EXPECT_EQ(unselected, std::vector<std::wstring>{L"docs\\a.txt"}) << "the row under the mouse alone";
  EXPECT_EQ(afterUnselected, std::vector<int>{2}) << "and it is the selection now";
  EXPECT_EQ(together, (std::vector<std::wstring>{L"docs\\sub", L"docs\\a.txt"}));
  EXPECT_TRUE(parent.empty()) << "the \"..\" item drags nothing";
  EXPECT_EQ(foldersAfterParent, 0);
  EXPECT_EQ(foldersAfterRelease, 0) << "nothing was handed out, so the copy went";
  EXPECT_FALSE(statusBefore.empty());
  EXPECT_EQ(statusAfter, statusBefore) << "the archive's summary, as the list shows it";
  EXPECT_TRUE(openAfterDrag) << "the window refuses to close while the drag runs";
  SetEnvironmentVariableW(L"QB_NOUPDATE", nullptr);
}

}  // namespace
}  // namespace qbzip
