// The main window's two test hooks. Both end the process themselves.
#include "desktop/window/test_hooks.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <string>

#include "desktop/jobs/utf8.h"
#include "desktop/jobs/win32_handles.h"
#include "desktop/window/archive_loading.h"
#include "desktop/window/drag_out_plan.h"
#include "desktop/window/entry_list.h"
#include "desktop/window/folder_tree.h"
#include "desktop/window/main_window.h"

namespace qbzip {

namespace {

// Sizes the counter arrays and bounds the column loops of MeasureListLayout.
constexpr int kMeasuredColumns = 5;
// Counts list items, the ".." item included: in a folder of 500 entries that shows one, 59 entries
// are measured.
constexpr int kMeasuredItems = 60;

void AddLine(std::wstring& dump, const std::wstring& key, long long value) {
  dump += key;
  dump += L'=';
  dump += std::to_wstring(value);
  dump += L'\n';
}

// Converts a length given for 96 DPI to the window's current DPI: 12 becomes 18 at 144.
int Scaled(const MainWindowState& state, int length) { return MulDiv(length, static_cast<int>(state.dpi), 96); }

int TextWidth(HDC dc, const std::wstring& text) {
  SIZE size{};
  // A failed measurement counts as width 0, so the text is reported as fitting.
  if (!GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size)) return 0;
  return size.cx;
}

// The font still belongs to the control, so callers select it but must not delete it.
HFONT FontOf(HWND window) { return reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)); }

// QB_ZIP_LAYOUTDPI read into 8 characters; 0 when unset or not a number.
int RequestedLayoutDpi() {
  wchar_t value[8] = {};
  const DWORD length = GetEnvironmentVariableW(L"QB_ZIP_LAYOUTDPI", value, 8);
  // A result of 8 or more means that the value did not fit. At most seven digits remain, which an
  // int can hold.
  if (length == 0 || length >= 8) return 0;
  int dpi = 0;
  for (DWORD k = 0; k < length; ++k) {
    // One other character rejects the whole value: "144x" gives 0, not 144.
    if (value[k] < L'0' || value[k] > L'9') return 0;
    dpi = dpi * 10 + (value[k] - L'0');
  }
  return dpi;
}

// The window as a monitor of `dpi` would have it: the system's own
// WM_DPICHANGED, the rectangle scaled about its top-left corner.
void ChangeDpi(MainWindowState& state, int dpi) {
  RECT rect{};
  GetWindowRect(state.window, &rect);
  const int old = static_cast<int>(state.dpi);
  RECT suggested = rect;
  // A window 1000 wide going from 96 to 144 DPI is suggested a width of 1500, with its left edge
  // unchanged.
  suggested.right = rect.left + MulDiv(rect.right - rect.left, dpi, old);
  suggested.bottom = rect.top + MulDiv(rect.bottom - rect.top, dpi, old);
  SendMessageW(state.window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
}

void MeasureColumnsAndTree(MainWindowState& state, std::wstring& dump) {
  RECT client{};
  GetClientRect(state.list, &client);
  AddLine(dump, L"listW", client.right - client.left);
  HWND header = ListView_GetHeader(state.list);
  // Without a header the count is 0, and the dump simply has no column lines.
  const int columns = header != nullptr ? Header_GetItemCount(header) : 0;
  AddLine(dump, L"cols", columns);
  for (int i = 0; i < columns; ++i) {
    RECT item{};
    Header_GetItemRect(header, i, &item);
    AddLine(dump, L"col" + std::to_wstring(i) + L"W", ListView_GetColumnWidth(state.list, i));
    // The right edge is measured from the header's start, so it adds up the columns before it and
    // can be compared with listW.
    AddLine(dump, L"col" + std::to_wstring(i) + L"R", item.right);
  }

  GetClientRect(state.tree, &client);
  AddLine(dump, L"treeW", client.right - client.left);
  int items = 0;
  long long textRight = 0;
  // Follows the items as displayed, which leaves out the children of collapsed ones.
  for (HTREEITEM item = TreeView_GetRoot(state.tree); item != nullptr;
       item = TreeView_GetNextVisible(state.tree, item)) {
    RECT text{};
    // TRUE asks for the rectangle of the text alone. Its right edge still includes the
    // indentation, so it can be compared with treeW.
    if (!TreeView_GetItemRect(state.tree, item, &text, TRUE)) continue;
    ++items;
    textRight = std::max<long long>(textRight, text.right);
  }
  AddLine(dump, L"treeItems", items);
  AddLine(dump, L"treeTextR", textRight);
}

void WriteDump(const std::wstring& path, const std::wstring& dump) {
  // Replaces an earlier dump. If the file cannot be created, nothing is written and the exit code
  // does not tell.
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return;
  const std::string bytes = ToUtf8(dump);
  DWORD written = 0;
  WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// Expands the tree from its top item along `folder`, so that the folder's
// item exists however deep it lies (children are inserted on expansion).
void ExpandTreeAlong(MainWindowState& state, const std::wstring& folder) {
  auto top = state.treeItemOfPath.find(L"");
  if (top == state.treeItemOfPath.end()) return;
  HTREEITEM current = top->second;
  for (const std::wstring& prefix : FolderPathChain(folder)) {
    // Children have to be inserted before the item expands and before the next prefix is looked
    // up, since the map cannot find an item that does not exist yet. A prefix that is missing ends
    // the walk, and the caller finds out by its own search.
    ExpandTreeChildren(state, current);
    TreeView_Expand(state.tree, current, TVE_EXPAND);
    const auto next = state.treeItemOfPath.find(prefix);
    if (next == state.treeItemOfPath.end()) return;
    current = next->second;
  }
}

}  // namespace

// Counts, per column, the cells that hold text and those whose text is wider than the cell, then
// the headings that are cut. The keys are the prefix plus a name, as in "topCut0".
void MeasureListLayout(MainWindowState& state, const std::wstring& prefix, std::wstring& dump) {
  int rows = 0, files = 0, headCut = 0;
  int cut[kMeasuredColumns] = {}, filled[kMeasuredColumns] = {};
  {
    WindowDc dc(state.list);
    // A fresh device context has the system's default font, so widths would be wrong without the
    // control's own.
    SelectedObject font(dc.get(), FontOf(state.list));
    const int count = ListView_GetItemCount(state.list);
    for (int i = 0; i < count && i < kMeasuredItems; ++i) {
      const ListRow* row = RowAt(state, i);
      if (row == nullptr) continue;  // the ".." item
      ++rows;
      if (!row->isFolder) ++files;
      for (int j = 0; j < kMeasuredColumns; ++j) {
        const std::wstring text = CellText(*row, j);
        // Empty cells count neither as filled nor as cut.
        if (text.empty()) continue;
        ++filled[j];
        RECT cell{};
        // For column 0, LVIR_BOUNDS would give the rectangle of the whole row, so the label's is
        // used instead.
        ListView_GetSubItemRect(state.list, i, j, j == 0 ? LVIR_LABEL : LVIR_BOUNDS, &cell);
        // The added pixels stand for the cell's margins. At 96 DPI, a cell 100 wide in column 1
        // holds a text of 88, while one of 89 counts as cut.
        if (TextWidth(dc.get(), text) + Scaled(state, j == 0 ? 6 : 12) > cell.right - cell.left) ++cut[j];
      }
    }
  }
  HWND header = ListView_GetHeader(state.list);
  if (header != nullptr) {
    WindowDc dc(header);
    SelectedObject font(dc.get(), FontOf(header));
    for (int k = 0; k < kMeasuredColumns; ++k) {
      wchar_t text[64] = {};
      HDITEMW item{};
      item.mask = HDI_TEXT;
      item.pszText = text;
      item.cchTextMax = 64;
      // Fails for a column the header does not have, so a list with fewer than five columns is
      // measured as far as it goes.
      if (!Header_GetItem(header, k, &item)) continue;
      if (TextWidth(dc.get(), text) + Scaled(state, 12) > ListView_GetColumnWidth(state.list, k)) ++headCut;
    }
  }
  AddLine(dump, prefix + L"Rows", rows);
  AddLine(dump, prefix + L"Files", files);
  AddLine(dump, prefix + L"HeadCut", headCut);
  for (int j = 0; j < kMeasuredColumns; ++j) {
    AddLine(dump, prefix + L"Cut" + std::to_wstring(j), cut[j]);
    AddLine(dump, prefix + L"Filled" + std::to_wstring(j), filled[j]);
  }
}

void LayoutDump(MainWindowState& state) {
  wchar_t path[260] = {};
  const DWORD length = GetEnvironmentVariableW(L"QB_ZIP_LAYOUTDUMP", path, 260);
  if (length == 0 || length >= 260) ExitProcess(0);

  PumpUntilIdle(state);
  // Restored first, so that the size set next applies to a normal window and not to a maximised or
  // minimised one.
  ShowWindow(state.window, SW_RESTORE);
  SetWindowPos(state.window, nullptr, 0, 0, Scaled(state, 1000), Scaled(state, 640),
               SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE);
  PumpMessagesFor(100);
  const int dpi = RequestedLayoutDpi();
  // Values below 72, including the 0 for an unset variable, leave the DPI alone.
  if (dpi >= 72 && dpi != static_cast<int>(state.dpi)) ChangeDpi(state, dpi);
  // Lets the layout settle after the new size and DPI before anything is measured.
  PumpMessagesFor(300);

  std::wstring dump;
  MeasureColumnsAndTree(state, dump);
  MeasureListLayout(state, L"top", dump);
  // The bool serves as the index: 1 steps over the ".." item and 0 takes the first row.
  const ListRow* first = RowAt(state, HasParentRow(state));
  // When the first row is a file or the list is empty, the dump has no lines starting with "in".
  if (first != nullptr && first->isFolder) {
    state.currentFolder = first->path;
    RefreshList(state);
    PumpMessagesFor(200);
    MeasureListLayout(state, L"in", dump);
  }
  AddLine(dump, L"dpi", state.dpi);
  WriteDump(std::wstring(path, length), dump);
  // ExitProcess runs no destructors of this frame; the dump file was already closed when WriteDump
  // returned.
  ExitProcess(0);
}

void TreeDragTest(MainWindowState& state) {
  wchar_t value[1024] = {};
  const DWORD length = GetEnvironmentVariableW(L"QB_ZIP_TREEDRAGTEST", value, 1024);
  if (length == 0 || length >= 1024) ExitProcess(4);
  const std::wstring folder = TreeDragFolder(std::wstring(value, length));

  PumpUntilIdle(state);
  // Items below the first levels are inserted only when their parent opens.
  ExpandTreeAlong(state, folder);
  HTREEITEM found = nullptr;
  // Searches the map from items to paths, because the notification below needs the item's handle.
  for (const auto& [item, path] : state.pathOfTreeItem) {
    if (WideEquals(path, folder)) {
      found = item;
      break;
    }
  }
  if (found == nullptr) ExitProcess(4);
  // Imitates what the tree sends when a drag begins, so the window's own handler runs. The item
  // handle is the one item field filled in; the mouse position stays zero.
  NMTREEVIEWW notice{};
  notice.hdr.hwndFrom = state.tree;
  notice.hdr.idFrom = kTreeId;
  notice.hdr.code = TVN_BEGINDRAGW;
  notice.itemNew.mask = TVIF_HANDLE;
  notice.itemNew.hItem = found;
  // Sent and not posted, so the handler has returned before the process ends.
  SendMessageW(state.window, WM_NOTIFY, kTreeId, reinterpret_cast<LPARAM>(&notice));
  ExitProcess(0);
}

}  // namespace qbzip
