// The extract dialog's folder tree: drives, lazily listed subfolders sorted
// the Korean way, the selection of a path and the path of an item.
#include "desktop/jobs/extract_folder_tree.h"

#include <shellapi.h>

#include "desktop/jobs/extract_dialog_rules.h"
#include "desktop/jobs/korean_collation.h"
#include "desktop/jobs/win32_handles.h"

namespace qbzip {

namespace {

// Returns an index into the system image list, or 0 when both queries fail. Only a path on a fixed
// drive is looked up for its real icon; if that fails, or the drive is of another kind, the
// generic folder icon is used.
int FolderIcon(const std::wstring& path, bool open) {
  const UINT flags = SHGFI_SYSICONINDEX | SHGFI_SMALLICON | (open ? SHGFI_OPENICON : 0);
  SHFILEINFOW info{};
  if (path.size() >= 2 && path[1] == L':') {
    const std::wstring drive = path.substr(0, 2) + L"\\";
    if (GetDriveTypeW(drive.c_str()) == DRIVE_FIXED &&
        SHGetFileInfoW(path.c_str(), 0, &info, sizeof info, flags) != 0) {
      return info.iIcon;
    }
  }
  // Removable, network and optical drives are never touched.
  if (SHGetFileInfoW(path.c_str(), FILE_ATTRIBUTE_DIRECTORY, &info, sizeof info, flags | SHGFI_USEFILEATTRIBUTES) !=
      0) {
    return info.iIcon;
  }
  return 0;
}

// Gives at most 259 characters, the buffer less its terminator, and an empty string when the item
// cannot be read.
std::wstring ItemText(HWND tree, HTREEITEM item) {
  wchar_t text[260] = {};
  TVITEMW data{};
  data.mask = TVIF_TEXT;
  data.hItem = item;
  data.pszText = text;
  data.cchTextMax = 260;
  if (!TreeView_GetItem(tree, &data)) return std::wstring();
  return text;
}

HTREEITEM InsertFolderItem(HWND tree, HTREEITEM parent, const std::wstring& text, const std::wstring& path) {
  TVINSERTSTRUCTW insert{};
  insert.hParent = parent;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_CHILDREN | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  insert.item.pszText = const_cast<wchar_t*>(text.c_str());
  // Claims children before anything is listed, so that the expand box shows and the user can open
  // the item; FillFolderItem corrects it once the listing is known.
  insert.item.cChildren = 1;
  insert.item.iImage = FolderIcon(path, false);
  insert.item.iSelectedImage = FolderIcon(path, true);
  return TreeView_InsertItem(tree, &insert);
}

}  // namespace

std::wstring FolderItemPath(HWND tree, HTREEITEM item) {
  std::vector<std::wstring> texts;
  // Texts are gathered from the item up to its drive, the order FolderPathOfItemTexts expects. A
  // null item gives an empty path.
  for (HTREEITEM at = item; at != nullptr; at = TreeView_GetParent(tree, at)) texts.push_back(ItemText(tree, at));
  return FolderPathOfItemTexts(texts);
}

// A folder that cannot be searched gives an empty list, the same as one without subfolders. The
// entries "." and ".." also carry the directory attribute and are dropped by TreeFolderNames.
std::vector<std::wstring> ListSubfolders(const std::wstring& path) {
  std::wstring pattern = path;
  if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  UniqueFindHandle search(FindFirstFileW(pattern.c_str(), &found));
  if (search) {
    do {
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) names.push_back(found.cFileName);
    } while (FindNextFileW(search.get(), &found));
  }
  return TreeFolderNames(names, [](const std::wstring& a, const std::wstring& b) { return CompareKorean(a, b); });
}

void FillDrives(HWND tree) {
  const DWORD drives = GetLogicalDrives();
  for (int letter = 0; letter < 26; ++letter) {
    // Bit 0 stands for A, so bit 2 set inserts "C:\".
    if ((drives & (1u << letter)) == 0) continue;
    const std::wstring root = std::wstring(1, static_cast<wchar_t>(L'A' + letter)) + L":\\";
    InsertFolderItem(tree, TVI_ROOT, root, root);
  }
}

void FillFolderItem(HWND tree, HTREEITEM item, const std::vector<std::wstring>& names) {
  // Items that already have children are skipped, so a second listing cannot insert the same
  // folders twice.
  if (item == nullptr || TreeView_GetChild(tree, item) != nullptr) return;
  const std::wstring path = FolderItemPath(tree, item);
  const std::wstring base = path.back() == L'\\' ? path : path + L"\\";
  for (const std::wstring& name : names) InsertFolderItem(tree, item, name, base + name);
  TVITEMW children{};
  children.mask = TVIF_CHILDREN;
  children.hItem = item;
  // With no names the count becomes 0 and the expand box goes away. Such an item still has no
  // child, so a later ExpandFolderItem lists it again.
  children.cChildren = names.empty() ? 0 : 1;
  TreeView_SetItem(tree, &children);
}

void ExpandFolderItem(HWND tree, HTREEITEM item) {
  // FillFolderItem makes the same test, but only after the listing; testing here first spares the
  // disk a needless search.
  if (item == nullptr || TreeView_GetChild(tree, item) != nullptr) return;
  FillFolderItem(tree, item, ListSubfolders(FolderItemPath(tree, item)));
}

void RefreshFolderItem(HWND tree, HTREEITEM item) {
  if (item == nullptr) return;
  // The first child is fetched anew after each deletion, since a deleted item's handle can no
  // longer lead to its sibling. All must go, because ExpandFolderItem does nothing for an item
  // that still has children.
  for (HTREEITEM child = TreeView_GetChild(tree, item); child != nullptr; child = TreeView_GetChild(tree, item)) {
    TreeView_DeleteItem(tree, child);
  }
  ExpandFolderItem(tree, item);
  TreeView_Expand(tree, item, TVE_EXPAND);
}

// Matches one path part per tree level, starting among the drives, and remembers the deepest
// match. For "C:\a\b" with no "a" under the drive, the result is the "C:\" item.
HTREEITEM SelectFolderPathFilledBy(HWND tree, const std::wstring& path, bool expandLast,
                                   const std::function<void(HTREEITEM)>& fill) {
  if (path.size() < 2) return nullptr;
  const auto open = [&](HTREEITEM item) {
    fill(item);
    if (TreeView_GetChild(tree, item) != nullptr) TreeView_Expand(tree, item, TVE_EXPAND);
  };
  HTREEITEM result = nullptr;
  HTREEITEM level = TreeView_GetRoot(tree);
  const std::vector<std::wstring> parts = FolderPathParts(path);
  for (std::size_t k = 0; k < parts.size(); ++k) {
    HTREEITEM found = nullptr;
    for (HTREEITEM at = level; at != nullptr; at = TreeView_GetNextSibling(tree, at)) {
      std::wstring text = ItemText(tree, at);
      // Drive items read "C:\" while the path's part is "C:", so the backslash is dropped before
      // comparing. The comparison ignores case.
      if (!text.empty() && text.back() == L'\\') text.pop_back();
      if (CompareStringOrdinal(text.c_str(), -1, parts[k].c_str(), -1, TRUE) == CSTR_EQUAL) {
        found = at;
        break;
      }
    }
    if (found == nullptr) break;
    result = found;
    // The last part is not opened here; that is left to expandLast below. If the fill left the
    // item empty, level becomes null and the next round stops with the result so far.
    if (k + 1 < parts.size()) {
      open(found);
      level = TreeView_GetChild(tree, found);
    }
  }
  if (result != nullptr) {
    if (expandLast) open(result);
    // Selecting sends TVN_SELCHANGEDW, which rewrites the path field unless suppressTreeSync is
    // set.
    TreeView_SelectItem(tree, result);
    TreeView_EnsureVisible(tree, result);
    // Showing a deep item scrolls the tree sideways to its name; the start
    // of every name (and the expand boxes) is what tells folders apart.
    SendMessageW(tree, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 0), 0);
  }
  return result;
}

HTREEITEM SelectFolderPath(HWND tree, const std::wstring& path, bool expandLast) {
  // Each item on the way is listed from disk on the calling thread, so a slow drive holds up the
  // caller.
  return SelectFolderPathFilledBy(tree, path, expandLast, [tree](HTREEITEM item) { ExpandFolderItem(tree, item); });
}

}  // namespace qbzip
