/*
 * Fills a tree view from the archive's folders a level at a time, so that a large archive doesn't
 * put all its folders in at once. A folder with subfolders is inserted with one dummy child, which
 * ExpandTreeChildren swaps for the real ones the first time it runs on that folder. InsertTreeItem
 * records each folder in two maps, item to path and path to item; expansion reads the first and
 * SyncTreeToFolder the second. FillTree and SyncTreeToFolder raise fillingTree while they change
 * the tree, and a sync that finds it raised returns at once.
 */
#include "desktop/window/folder_tree.h"

#include <shellapi.h>

#include "desktop/jobs/archive_tree.h"
#include "desktop/window/archive_file_name.h"
#include "desktop/window/main_window.h"

namespace qbzip {
namespace {

// Items inserted below the root's first level at the first fill, at most.
constexpr std::size_t kFirstFillBudget = 400;
// The placeholder child's item parameter: the real children are not in yet.
constexpr LPARAM kPlaceholderParam = -1;

HTREEITEM ChildItem(HWND tree, HTREEITEM item, UINT which) {
  return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, which, reinterpret_cast<LPARAM>(item)));
}

void ExpandItem(HWND tree, HTREEITEM item) {
  SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
}

// SHGFI_USEFILEATTRIBUTES has the shell choose the icon from the name alone, so the archive need
// not be on disk. With no path, or when the shell fails, the root looks like a plain folder.
int RootImage(const MainWindowState& state) {
  if (!state.archivePath.empty()) {
    SHFILEINFOW info{};
    if (SHGetFileInfoW(state.archivePath.c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                       SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES | SHGFI_SMALLICON) != 0)
      return info.iIcon;
  }
  return state.folderIcon;
}

}  // namespace

void FillTree(MainWindowState& state) {
  if (state.tree == nullptr) return;
  state.fillingTree = 1;
  // Hundreds of items go in at once: one repaint and one scroll-bar update
  // at the end instead of one per item.
  SendMessageW(state.tree, WM_SETREDRAW, FALSE, 0);
  // The maps are emptied together with the control, because the handles they hold die with the
  // deleted items.
  SendMessageW(state.tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  state.pathOfTreeItem.clear();
  state.treeItemOfPath.clear();
  if (state.root) {
    const bool hasFolders = !SubfoldersOf(*state.root, L"").empty();
    HTREEITEM rootItem =
        InsertTreeItem(state, TVI_ROOT, ArchiveFileName(state.archivePath), L"", hasFolders, RootImage(state));
    if (rootItem != nullptr) {
      // The real children go in before the item is opened, so that it opens on folders and not on
      // the placeholder.
      ExpandTreeChildren(state, rootItem);
      ExpandItem(state.tree, rootItem);
      std::size_t budget = kFirstFillBudget;
      for (HTREEITEM child = ChildItem(state.tree, rootItem, TVGN_CHILD); child != nullptr && budget > 0;
           child = ChildItem(state.tree, child, TVGN_NEXT)) {
        // The map grows by one for each folder inserted and placeholders are not in it, so the
        // difference is the number of folders just added. With 400 left, 150 added leaves 250; 300
        // more sets the budget to 0 instead of wrapping the unsigned value, and the loop ends.
        const std::size_t before = state.pathOfTreeItem.size();
        ExpandTreeChildren(state, child);
        ExpandItem(state.tree, child);
        const std::size_t added = state.pathOfTreeItem.size() - before;
        budget = added >= budget ? 0 : budget - added;
      }
    }
  }
  SendMessageW(state.tree, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(state.tree, nullptr, TRUE);
  state.fillingTree = 0;
  // Fitted last, since the width is measured from the items that are visible after the expansions.
  FitTreeWidth(state);
}

// Can be called repeatedly on one item: real children carry the parameter 0, so once they are in,
// the test of the first child ends the call.
void ExpandTreeChildren(MainWindowState& state, HTREEITEM item) {
  if (!state.root || item == nullptr || state.tree == nullptr) return;
  HTREEITEM first = ChildItem(state.tree, item, TVGN_CHILD);
  if (first == nullptr) return;
  TVITEMW read{};
  read.mask = TVIF_PARAM | TVIF_HANDLE;
  read.hItem = first;
  if (!SendMessageW(state.tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&read)) ||
      read.lParam != kPlaceholderParam)
    return;  // the children are in already
  SendMessageW(state.tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(first));
  const auto found = state.pathOfTreeItem.find(item);
  // An item without a recorded path is read as the root, whose path is empty.
  const std::wstring folderPath = found == state.pathOfTreeItem.end() ? std::wstring() : found->second;
  for (const SubfolderRow& folder : SubfoldersOf(*state.root, folderPath))
    InsertTreeItem(state, item, folder.name, folder.path, folder.hasSubfolders, state.folderIcon);
}

HTREEITEM InsertTreeItem(MainWindowState& state, HTREEITEM parent, const std::wstring& text,
                         const std::wstring& folderPath, bool hasSubfolders, int imageIndex) {
  TVINSERTSTRUCTW insert{};
  insert.hParent = parent;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN;
  insert.item.pszText = const_cast<wchar_t*>(text.c_str());
  insert.item.cChildren = hasSubfolders ? 1 : 0;
  insert.item.lParam = 0;
  // A negative index leaves the image fields out of the mask. Otherwise both get the same index,
  // so the icon stays the same when the item is selected.
  if (imageIndex >= 0) {
    insert.item.mask |= TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    insert.item.iImage = imageIndex;
    insert.item.iSelectedImage = imageIndex;
  }
  auto item = reinterpret_cast<HTREEITEM>(SendMessageW(state.tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
  if (item == nullptr) return nullptr;
  state.pathOfTreeItem[item] = folderPath;
  state.treeItemOfPath[folderPath] = item;
  if (hasSubfolders) {
    // Kept out of both maps, so path lookups and the fill budget never see it.
    TVINSERTSTRUCTW placeholder{};
    placeholder.hParent = item;
    placeholder.hInsertAfter = TVI_LAST;
    placeholder.item.mask = TVIF_TEXT | TVIF_PARAM;
    placeholder.item.pszText = const_cast<wchar_t*>(L"");
    placeholder.item.lParam = kPlaceholderParam;
    SendMessageW(state.tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&placeholder));
  }
  return item;
}

void SyncTreeToFolder(MainWindowState& state) {
  if (state.tree == nullptr || state.fillingTree != 0 || !state.root) return;
  state.fillingTree = 1;
  const auto top = state.treeItemOfPath.find(L"");
  HTREEITEM current = top == state.treeItemOfPath.end() ? nullptr : top->second;
  if (current != nullptr && !state.currentFolder.empty()) {
    std::wstring prefix;
    // Walks down one level per part: for the parts "docs" and "img" the prefix is "docs", then
    // "docs/img". The parent has to be filled first, since a child enters the map only on
    // insertion. If a part isn't found, the deepest folder reached is selected.
    for (const std::wstring& part : SplitEntryPath(state.currentFolder)) {
      prefix = prefix.empty() ? part : prefix + L"/" + part;
      ExpandTreeChildren(state, current);
      ExpandItem(state.tree, current);
      const auto found = state.treeItemOfPath.find(prefix);
      if (found == state.treeItemOfPath.end()) break;
      current = found->second;
    }
  }
  if (current != nullptr) {
    ExpandTreeChildren(state, current);
    ExpandItem(state.tree, current);
    SendMessageW(state.tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(current));
    SendMessageW(state.tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(current));
  }
  state.fillingTree = 0;
}

}  // namespace qbzip
