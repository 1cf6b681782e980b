// The window's folder tree: filled from the archive's tree, expanded on
// demand, kept on the folder the list shows.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "desktop/window/main_window_state.h"

namespace qbzip {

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

}  // namespace qbzip
