/*
 * Fills a virtual list view: the control holds only an item count, and the text and icons come
 * from state.rows when it asks for them. RefreshList rebuilds those rows from the archive tree,
 * sets the count and repaints; ListDispInfo then answers each cell request. Both sides, and the
 * selection functions, turn item numbers into rows through RowAt, which allows for the ".." item.
 * Row pointers lead into state.rows, so they must not be kept across a RefreshList. Icons and type
 * names are cached in the state by extension.
 */
#include "desktop/window/entry_list.h"

#include <shellapi.h>

#include "catalogue/translator.h"
#include "desktop/jobs/korean_collation.h"
#include "desktop/jobs/text_case.h"
#include "desktop/window/folder_tree.h"
#include "desktop/window/locale_format.h"
#include "desktop/window/main_window.h"
#include "desktop/window/stored_names.h"

namespace qbzip {
namespace {

// The name from its last "." on, lower-cased; empty when it has no ".".
std::wstring ExtensionKey(const std::wstring& name) {
  // "Photo.JPG" gives ".jpg", "a.tar.gz" gives ".gz" and "Makefile" gives the empty key.
  const std::size_t dot = name.rfind(L'.');
  return dot == std::wstring::npos ? std::wstring() : LowerCasedText(name.substr(dot));
}

// Item -1 addresses all items at once. The mask limits the change to the selected bit, so the
// focus stays where it is.
void SetItemSelection(HWND list, int item, bool selected) {
  LVITEMW state{};
  state.state = selected ? LVIS_SELECTED : 0;
  state.stateMask = LVIS_SELECTED;
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&state));
}

// The rows of the selected list items, in list order ("..", not a row, left out).
std::vector<const ListRow*> SelectedListRows(const MainWindowState& state) {
  std::vector<const ListRow*> rows;
  if (state.list == nullptr) return rows;
  // The search starts after the given item, so -1 includes item 0, and each hit becomes the start
  // of the next search.
  int item = -1;
  while ((item = static_cast<int>(SendMessageW(state.list, LVM_GETNEXTITEM, static_cast<WPARAM>(item),
                                               MAKELPARAM(LVNI_SELECTED, 0)))) >= 0) {
    if (const ListRow* row = RowAt(state, item)) rows.push_back(row);
  }
  return rows;
}

}  // namespace

void RefreshList(MainWindowState& state) {
  // The shell words its type names in the language of Windows, so they are used only when the
  // program's language is the same.
  const TypeNameProvider typeNames = UiLanguageMatchesWindows() ? TypeTextFunction(state) : TypeNameProvider();
  if (state.root) {
    state.rows = FolderRows(*state.root, state.currentFolder, state.filterText, state.sortKey, state.sortDirection,
                            CompareKorean, typeNames, KoreanSortKey);
  } else {
    state.rows.clear();
  }
  if (state.list != nullptr) {
    // Selection belongs to item numbers, not to rows: left alone, a selected item 3 would now
    // stand for whatever row moved there.
    SetItemSelection(state.list, -1, false);
    // With 5 rows below the top level the count is 6, ".." included. The flag holds back the
    // control's own repaint; InvalidateRect below does it, also when the count is unchanged but
    // the rows differ.
    SendMessageW(state.list, LVM_SETITEMCOUNT, static_cast<WPARAM>(state.rows.size() + HasParentRow(state)),
                 LVSICF_NOINVALIDATEALL);
    SetupListColumns(state);
    InvalidateRect(state.list, nullptr, TRUE);
  }
  SyncTreeToFolder(state);

  std::wstring status;
  // These counts cover the whole archive, whatever folder or filter is shown; the root itself is
  // not counted.
  if (state.root) {
    std::int64_t files = 0, folders = 0;
    CountNodes(*state.root, files, folders);
    status = FormatTranslated(L"파일 %ls개 · 폴더 %ls개%ls", std::to_wstring(files).c_str(),
                              std::to_wstring(folders).c_str(), SizeSummary(state).c_str());
  } else {
    status = Translate(L"압축파일을 여세요");
  }
  if (state.status != nullptr) SendMessageW(state.status, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(status.c_str()));
}

void ListDispInfo(MainWindowState& state, NMLVDISPINFOW& info) {
  LVITEMW& item = info.item;
  const bool wantsImage = (item.mask & LVIF_IMAGE) != 0 && item.iSubItem == 0 && state.systemImageList != nullptr;
  // The buffer belongs to the control and holds cchTextMax characters; lstrcpynW cuts longer text
  // and still ends it with a null.
  const bool wantsText = (item.mask & LVIF_TEXT) != 0 && item.pszText != nullptr && item.cchTextMax > 0;
  if (const ListRow* row = RowAt(state, item.iItem)) {
    if (wantsImage) item.iImage = IconForRow(state, *row);
    if (wantsText) lstrcpynW(item.pszText, CellText(*row, item.iSubItem).c_str(), item.cchTextMax);
    return;
  }
  // RowAt gives null for ".." and for numbers out of range; the latter leave the request
  // unanswered.
  if (item.iItem == 0 && HasParentRow(state) != 0) {
    if (wantsImage) item.iImage = state.folderIcon;
    if (wantsText) lstrcpynW(item.pszText, item.iSubItem == 0 ? L".." : L"", item.cchTextMax);
  }
}

std::wstring CellText(const ListRow& row, int column) {
  switch (column) {
    case 0: return row.name;
    // A negative packed size shows as a blank cell, while 0 is shown as a number.
    case 1: return row.csize < 0 ? std::wstring() : FormatGroupedNumber(row.csize);
    case 2: return FormatGroupedNumber(row.size);
    case 3: return row.typeText;
    case 4: return row.isFolder ? std::wstring() : FormatFileTime(row.mtime);
    default: return {};
  }
}

int IconForRow(MainWindowState& state, const ListRow& row) {
  if (row.isFolder) return state.folderIcon;
  const std::wstring key = ExtensionKey(row.name);
  // A failed lookup is cached too, as -1, so the shell is asked once per extension.
  if (auto cached = state.iconOfExtension.find(key); cached != state.iconOfExtension.end()) return cached->second;
  const std::wstring madeUp = key.empty() ? std::wstring(Translate(L"파일")) : FormatTranslated(L"파일%ls", key.c_str());
  SHFILEINFOW info{};
  // With SHGFI_USEFILEATTRIBUTES the shell goes by the name alone, so no such file has to exist on
  // disk.
  const int icon = SHGetFileInfoW(madeUp.c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                                  SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES | SHGFI_SMALLICON) != 0
                       ? info.iIcon
                       : -1;
  state.iconOfExtension[key] = icon;
  return icon;
}

std::wstring TypeTextForName(MainWindowState& state, const std::wstring& name) {
  const std::wstring key = ExtensionKey(name);
  if (key.empty()) return {};
  if (auto cached = state.typeTextOfExtension.find(key); cached != state.typeTextOfExtension.end())
    return cached->second;
  // The key ".txt" becomes "x.txt", a plain file name for the shell to judge.
  const std::wstring madeUp = L"x" + key;
  SHFILEINFOW info{};
  std::wstring typeName;
  if (SHGetFileInfoW(madeUp.c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                     SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES) != 0)
    typeName = info.szTypeName;
  state.typeTextOfExtension[key] = typeName;
  return typeName;
}

TypeNameProvider TypeTextFunction(MainWindowState& state) {
  // The function holds a reference to the state and must not outlive it.
  return [&state](const Node& node) { return TypeTextForName(state, node.name); };
}

std::wstring SizeSummary(const MainWindowState& state) {
  std::wstring summary;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!state.archivePath.empty() && GetFileAttributesExW(state.archivePath.c_str(), GetFileExInfoStandard, &data)) {
    // Widened before the shift, since a 32-bit value cannot be shifted by 32: high 1 and low 0
    // give 4294967296 bytes.
    const std::int64_t bytes =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    summary += FormatTranslated(L" · 압축파일 %ls", FormatSize(bytes).c_str());
  }
  summary += FormatTranslated(L" · 원본 %ls", FormatSize(state.root ? state.root->size : 0).c_str());
  return summary;
}

void SelectAllRows(MainWindowState& state) {
  if (state.list == nullptr) return;
  SetItemSelection(state.list, -1, true);
  // Selecting everything also took in "..", which is item 0 whenever it is shown.
  if (HasParentRow(state) != 0) SetItemSelection(state.list, 0, false);
}

std::vector<std::wstring> SelectedRows(const MainWindowState& state) {
  std::vector<std::wstring> paths;
  for (const ListRow* row : SelectedListRows(state)) paths.push_back(row->path);
  return paths;
}

std::vector<std::wstring> SelectedEntries(const MainWindowState& state) {
  return StoredNamesOfRows(state.storedNames, state.entryNames, SelectedListRows(state));
}

std::wstring StoredNameOf(const MainWindowState& state, const ListRow& row) {
  return StoredNameOfRow(state.storedNames, state.entryNames, row);
}

const ListRow* RowAt(const MainWindowState& state, int listIndex) {
  // Signed and wide, so ".." gives -1 instead of wrapping round. Below the top level item 1 is row
  // 0; at the top level item 0 is.
  const long long row = static_cast<long long>(listIndex) - HasParentRow(state);
  if (row < 0 || row >= static_cast<long long>(state.rows.size())) return nullptr;
  return &state.rows[static_cast<std::size_t>(row)];
}

int HasParentRow(const MainWindowState& state) { return state.currentFolder.empty() ? 0 : 1; }

void CountNodes(const Node& node, std::int64_t& files, std::int64_t& folders) {
  // Counts do not depend on the order: the map is walked, not looked up by
  // name, since the list refreshes run this over the whole tree.
  for (const auto& [name, owned] : node.children) {
    const Node& child = *owned;
    if (!child.isFolder) {
      ++files;
    } else {
      ++folders;
      // A root holding docs/a.txt and docs/sub/b.txt adds 2 files and 2 folders.
      CountNodes(child, files, folders);
    }
  }
}

}  // namespace qbzip
