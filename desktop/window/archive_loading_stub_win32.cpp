// Stand-in: the archive loading's real code replaces this file.
#include "desktop/window/archive_loading.h"

namespace qbzip {

void OpenArchive(MainWindowState&, const std::wstring&) {}
// Ends at once with exit code 0 and posts no kListingDoneMessage.
DWORD WINAPI ArchiveLoaderThread(void*) { return 0; }
void CollectListedEntry(MainWindowState&, const ArcEvent&) {}
void OnListingDone(MainWindowState&) {}
void FillTree(MainWindowState&) {}
void ExpandTreeChildren(MainWindowState&, HTREEITEM) {}
HTREEITEM InsertTreeItem(MainWindowState&, HTREEITEM, const std::wstring&, const std::wstring&, bool, int) {
  return nullptr;
}
void SyncTreeToFolder(MainWindowState&) {}
void GoUpFolder(MainWindowState&) {}
// Null for any index, as there are no rows here.
const ListRow* RowAt(const MainWindowState&, int) { return nullptr; }
// Below the top there is one extra row for the way up: folder "docs" gives 1, the empty top folder
// 0.
int HasParentRow(const MainWindowState& state) { return state.currentFolder.empty() ? 0 : 1; }
void CountNodes(const Node&, std::int64_t&, std::int64_t&) {}

}  // namespace qbzip
