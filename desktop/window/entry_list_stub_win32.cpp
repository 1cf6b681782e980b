// Stand-in: the entry list's real code replaces this file.
#include "desktop/window/entry_list.h"

namespace qbzip {

void RefreshList(MainWindowState&) {}
void ListDispInfo(MainWindowState&, NMLVDISPINFOW&) {}
// Column 0 gives the row's name and the other columns give empty text, so no number, type or date
// formatting is needed here.
std::wstring CellText(const ListRow& row, int column) { return column == 0 ? row.name : std::wstring(); }
int IconForRow(MainWindowState&, const ListRow&) { return -1; }
std::wstring TypeTextForName(MainWindowState&, const std::wstring&) { return {}; }
TypeNameProvider TypeTextFunction(MainWindowState&) { return {}; }
std::wstring SizeSummary(const MainWindowState&) { return {}; }
void SelectAllRows(MainWindowState&) {}
std::vector<std::wstring> SelectedRows(const MainWindowState&) { return {}; }
// Empty reads as "no row selected"; a caller must test for it before passing it on.
std::vector<std::wstring> SelectedEntries(const MainWindowState&) { return {}; }

}  // namespace qbzip
