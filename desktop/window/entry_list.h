// The entry list: its rows for the current folder, filter and sort, the
// cells it shows, its selection and the status text.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "desktop/jobs/archive_tree.h"
#include "desktop/window/main_window_state.h"

namespace qbzip {

// Rebuilds rows for currentFolder, filterText, sortKey and sortDirection;
// updates the list, the tree's selection and status part 0.
void RefreshList(MainWindowState& state);
// LVN_GETDISPINFOW.
void ListDispInfo(MainWindowState& state, NMLVDISPINFOW& info);
// The text of one cell (columns 0 to 4; "" for others).
std::wstring CellText(const ListRow& row, int column);
// System image index of the row's icon (-1: none).
int IconForRow(MainWindowState& state, const ListRow& row);
// The Windows type name of the name's extension, or "".
std::wstring TypeTextForName(MainWindowState& state, const std::wstring& name);
// For FolderRows: TypeTextForName of a node's name.
TypeNameProvider TypeTextFunction(MainWindowState& state);
// " · 압축파일 …" and " · 원본 …" of the status text.
std::wstring SizeSummary(const MainWindowState& state);
// Ctrl+A, command 121: every row, never "..".
void SelectAllRows(MainWindowState& state);
// Paths of the selected rows in list order, folders not expanded.
std::vector<std::wstring> SelectedRows(const MainWindowState& state);
// The stored entry names (as the engine listed them) behind the selected
// rows, folders expanded to what lies at and below them, first-seen order,
// no duplicates. Empty only when no row is selected (".." alone counts as
// none): callers take empty for the whole archive.
std::vector<std::wstring> SelectedEntries(const MainWindowState& state);
// The one stored name by which a command (open, rename) names a row to the
// engine; see StoredNameOfRow.
std::wstring StoredNameOf(const MainWindowState& state, const ListRow& row);

// The row list item `listIndex` shows; null for ".." and out of range.
const ListRow* RowAt(const MainWindowState& state, int listIndex);
// 1 when the ".." item is shown (below the top level), else 0.
int HasParentRow(const MainWindowState& state);
// Adds the files and folders below `node` (at every depth) to the counts.
void CountNodes(const Node& node, std::int64_t& files, std::int64_t& folders);

}  // namespace qbzip
