// The extract dialog's folder tree, on the tree view's handle: every drive
// at once, a folder's subfolders the first time it is opened, icons that
// never touch a drive that is not fixed.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

namespace qbzip {

void FillDrives(HWND tree);
void ExpandFolderItem(HWND tree, HTREEITEM item);   // fills an item once
void RefreshFolderItem(HWND tree, HTREEITEM item);  // refills and opens it
// Selects the deepest existing folder of `path` (null when not even its
// drive is there), opening the items on the way and, with `expandLast`, it.
HTREEITEM SelectFolderPath(HWND tree, const std::wstring& path, bool expandLast);
// An item's full path; a drive as "C:\", a folder without trailing "\".
std::wstring FolderItemPath(HWND tree, HTREEITEM item);
std::vector<std::wstring> ListSubfolders(const std::wstring& path);

// Gives an item that has no child yet the subfolders listed for it; one
// without any loses its expand box.
void FillFolderItem(HWND tree, HTREEITEM item, const std::vector<std::wstring>& names);

// SelectFolderPath with the items on the way filled by `fill` (which may
// leave an item empty); an item is opened only when it has children, since
// opening an empty one would have the tree ask for its listing again.
HTREEITEM SelectFolderPathFilledBy(HWND tree, const std::wstring& path, bool expandLast,
                                   const std::function<void(HTREEITEM)>& fill);

}  // namespace qbzip
