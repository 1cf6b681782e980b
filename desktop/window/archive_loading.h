// Opening an archive in the window: the loader thread that lists it through
// the engine, the hand-over of the listing, and the folder tree.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "desktop/jobs/archive_tree.h"
#include "desktop/window/main_window_state.h"

namespace qbzip {

// Opens `path` in the window; with archivePath itself it reloads.
void OpenArchive(MainWindowState& state, const std::wstring& path);
// Stops a running loader and waits for it (OpenArchive, WM_DESTROY).
void StopArchiveLoader(MainWindowState& state);
// Starts listing the archive named on the command line before the window is
// made, so that the engine's start-up overlaps the window's; OpenArchive of
// the same path with the same password takes the running listing over.
// Without a window the listing is ended by StopArchiveLoader.
void PrestartArchiveLoader(MainWindowState& state, const std::wstring& path);
// The loader's thread procedure; the parameter is its ArchiveListing. Posts
// kListingDoneMessage with the listing's generation when done. Returns 0.
DWORD WINAPI ArchiveLoaderThread(void* listingRecord);
// kListingDoneMessage; a notice of another generation than the running
// loader's is dropped.
void OnListingDone(MainWindowState& state, std::uint32_t generation);

// Rebuilds the tree view from root.
void FillTree(MainWindowState& state);
// TVN_ITEMEXPANDINGW with TVE_EXPAND: the real child folders in place of the
// placeholder.
void ExpandTreeChildren(MainWindowState& state, HTREEITEM item);
// One folder item as the parent's last child; null on failure.
HTREEITEM InsertTreeItem(MainWindowState& state, HTREEITEM parent, const std::wstring& text,
                         const std::wstring& folderPath, bool hasSubfolders, int imageIndex);
// Expands the tree along currentFolder and selects its item.
void SyncTreeToFolder(MainWindowState& state);
// One folder up (Backspace, the ".." item).
void GoUpFolder(MainWindowState& state);

// The row list item `listIndex` shows; null for ".." and out of range.
const ListRow* RowAt(const MainWindowState& state, int listIndex);
// 1 when the ".." item is shown (below the top level), else 0.
int HasParentRow(const MainWindowState& state);
// Adds the files and folders below `node` (at every depth) to the counts.
void CountNodes(const Node& node, std::int64_t& files, std::int64_t& folders);

}  // namespace qbzip
