// Stand-in: the entry commands' real code replaces this file.
#include "desktop/window/entry_commands.h"

namespace qbzip {

void OpenListItem(MainWindowState&) {}
void OpenFileInArchive(MainWindowState&, const ListRow&) {}
void DeleteSelected(MainWindowState&) {}
void RenameSelected(MainWindowState&) {}
int OnBeginLabelEdit(MainWindowState&, int) { return 1; }
void OnEndLabelEdit(MainWindowState&, int, const wchar_t*) {}
void ShowListContextMenu(MainWindowState&) {}

}  // namespace qbzip
