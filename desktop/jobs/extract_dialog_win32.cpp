#include "desktop/jobs/extract_dialog.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windowsx.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "catalogue/translator.h"
#include "desktop/jobs/app_icons.h"
#include "desktop/jobs/dialog_frame.h"
#include "desktop/jobs/extract_dialog_layout.h"
#include "desktop/jobs/korean_collation.h"
#include "desktop/jobs/message_box.h"
#include "desktop/jobs/process_mode.h"
#include "desktop/jobs/progress_window.h"
#include "desktop/jobs/prompts.h"
#include "desktop/jobs/settings_store.h"
#include "desktop/jobs/win32_handles.h"

namespace qbzip {

namespace {

constexpr wchar_t kClassName[] = L"QBZipExDlg";

enum ControlId : int {
  kPathEdit = 2101,
  kFolderTree = 2102,
  kMakeFolderBox = 2103,
  kDeleteArchiveBox = 2104,
  kOpenFolderBox = 2105,
  kRememberBox = 2106,
  kAllRadio = 2107,
  kSelectedRadio = 2108,
  kExtractButton = 2109,
  kCancelButton = 2110,
  kNewFolderButton = 2111,
};

constexpr UINT kMenuNewFolder = 28673;
constexpr UINT kMenuRename = 28674;
constexpr UINT kShellFirst = 1;
constexpr UINT kShellLast = 0x6FFF;

// What the opening walk found, each folder on the way with its subfolders;
// shared by the dialog and the walk's thread, which may outlive the dialog.
struct OpeningWalk {
  std::mutex lock;
  bool done = false;
  std::vector<std::pair<std::wstring, std::vector<std::wstring>>> levels;
};

struct ExtractDialogState {
  bool accepted = false;
  bool selectedOnly = false;
  std::wstring destination;
  bool makeFolder = true;
  bool deleteArchive = false;
  bool openFolder = false;
  bool remember = false;
  std::int32_t selectedCount = 0;
  HWND window = nullptr;
  HWND pathEdit = nullptr;
  HWND folderTree = nullptr;
  HWND makeFolderBox = nullptr;
  HWND deleteArchiveBox = nullptr;
  HWND openFolderBox = nullptr;
  HWND rememberBox = nullptr;
  HWND allRadio = nullptr;
  HWND selectedRadio = nullptr;
  HWND newFolderButton = nullptr;
  HWND extractButton = nullptr;
  HWND cancelButton = nullptr;
  HWND pathLabel = nullptr;
  HWND optionsLabel = nullptr;
  HWND entriesLabel = nullptr;
  HFONT font = nullptr;
  UINT dpi = 96;
  bool ready = false;
  bool suppressTreeSync = false;
  std::wstring archiveFolder;
  IContextMenu2* shellMenu2 = nullptr;
  IContextMenu3* shellMenu3 = nullptr;
  std::wstring openingFolder;  // the folder the dialog opened on
  std::shared_ptr<OpeningWalk> openingWalk;
  DialogFocus focus;
};

ExtractDialogState* StateOf(HWND window) {
  return reinterpret_cast<ExtractDialogState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

void Warn(HWND owner, const wchar_t* text) { ShowMessageBox(owner, text, L"Quorbit Zip", MB_OK | MB_ICONWARNING); }

std::wstring WindowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<std::size_t>(std::max(length, 0)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), length + 1)));
  return text;
}

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsChecked(HWND box) { return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }
void SetChecked(HWND box, bool on) { SendMessageW(box, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0); }

// --- the folder tree -------------------------------------------------------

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
  insert.item.cChildren = 1;
  insert.item.iImage = FolderIcon(path, false);
  insert.item.iSelectedImage = FolderIcon(path, true);
  return TreeView_InsertItem(tree, &insert);
}

}  // namespace

std::wstring FolderItemPath(HWND tree, HTREEITEM item) {
  std::vector<std::wstring> parts;
  for (HTREEITEM at = item; at != nullptr; at = TreeView_GetParent(tree, at)) {
    std::wstring text = ItemText(tree, at);
    if (!text.empty() && text.back() == L'\\') text.pop_back();
    parts.push_back(std::move(text));
  }
  std::wstring path;
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    if (!path.empty()) path += L'\\';
    path += *part;
  }
  if (path.size() == 2 && path[1] == L':') path += L'\\';
  return path;
}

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
    if ((drives & (1u << letter)) == 0) continue;
    const std::wstring root = std::wstring(1, static_cast<wchar_t>(L'A' + letter)) + L":\\";
    InsertFolderItem(tree, TVI_ROOT, root, root);
  }
}

namespace {

// Gives an item that has no child yet the subfolders listed for it; one
// without any loses its expand box.
void FillFolderItem(HWND tree, HTREEITEM item, const std::vector<std::wstring>& names) {
  if (item == nullptr || TreeView_GetChild(tree, item) != nullptr) return;
  const std::wstring path = FolderItemPath(tree, item);
  const std::wstring base = path.back() == L'\\' ? path : path + L"\\";
  for (const std::wstring& name : names) InsertFolderItem(tree, item, name, base + name);
  TVITEMW children{};
  children.mask = TVIF_CHILDREN;
  children.hItem = item;
  children.cChildren = names.empty() ? 0 : 1;
  TreeView_SetItem(tree, &children);
}

}  // namespace

void ExpandFolderItem(HWND tree, HTREEITEM item) {
  if (item == nullptr || TreeView_GetChild(tree, item) != nullptr) return;
  FillFolderItem(tree, item, ListSubfolders(FolderItemPath(tree, item)));
}

void RefreshFolderItem(HWND tree, HTREEITEM item) {
  if (item == nullptr) return;
  for (HTREEITEM child = TreeView_GetChild(tree, item); child != nullptr; child = TreeView_GetChild(tree, item)) {
    TreeView_DeleteItem(tree, child);
  }
  ExpandFolderItem(tree, item);
  TreeView_Expand(tree, item, TVE_EXPAND);
}

namespace {

// SelectFolderPath with the items on the way filled by `fill` (which may
// leave an item empty); an item is opened only when it has children, since
// opening an empty one would have the tree ask for its listing again.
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
      if (!text.empty() && text.back() == L'\\') text.pop_back();
      if (CompareStringOrdinal(text.c_str(), -1, parts[k].c_str(), -1, TRUE) == CSTR_EQUAL) {
        found = at;
        break;
      }
    }
    if (found == nullptr) break;
    result = found;
    if (k + 1 < parts.size()) {
      open(found);
      level = TreeView_GetChild(tree, found);
    }
  }
  if (result != nullptr) {
    if (expandLast) open(result);
    TreeView_SelectItem(tree, result);
    TreeView_EnsureVisible(tree, result);
    // Showing a deep item scrolls the tree sideways to its name; the start
    // of every name (and the expand boxes) is what tells folders apart.
    SendMessageW(tree, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 0), 0);
  }
  return result;
}

}  // namespace

HTREEITEM SelectFolderPath(HWND tree, const std::wstring& path, bool expandLast) {
  return SelectFolderPathFilledBy(tree, path, expandLast, [tree](HTREEITEM item) { ExpandFolderItem(tree, item); });
}

namespace {

// --- layout ------------------------------------------------------------------

int TextWidth(HWND control, HFONT font) {
  std::wstring text = WindowText(control);
  if (text.size() > 512) text.resize(512);
  HDC dc = GetDC(control);
  if (dc == nullptr) return 0;
  HGDIOBJ old = SelectObject(dc, font);
  RECT box{0, 0, 0, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return box.right - box.left;
}

// The text wrapped at `width` in the dialog's font, as a multi-line check
// box draws it.
int WrappedTextHeight(HWND control, HFONT font, int width) {
  const std::wstring text = WindowText(control);
  if (text.empty() || width <= 0) return 0;
  HDC dc = GetDC(control);
  if (dc == nullptr) return 0;
  HGDIOBJ old = SelectObject(dc, font);
  RECT box{0, 0, width, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return box.bottom - box.top;
}

void LayoutExtractDialog(ExtractDialogState& s) {
  if (!s.ready) return;
  RECT client;
  GetClientRect(s.window, &client);
  if (client.right <= 0 || client.bottom <= 0) return;
  ExtractDialogTexts texts;
  texts.pathLabel = TextWidth(s.pathLabel, s.font);
  texts.entriesLabel = TextWidth(s.entriesLabel, s.font);
  texts.allRadio = TextWidth(s.allRadio, s.font);
  texts.selectedRadio = TextWidth(s.selectedRadio, s.font);
  texts.optionsLabel = TextWidth(s.optionsLabel, s.font);
  texts.deleteBox = TextWidth(s.deleteArchiveBox, s.font);
  texts.openBox = TextWidth(s.openFolderBox, s.font);
  texts.newFolderButton = TextWidth(s.newFolderButton, s.font);
  texts.extractButton = TextWidth(s.extractButton, s.font);
  texts.cancelButton = TextWidth(s.cancelButton, s.font);
  const auto heightOf = [&s](HWND box) {
    return [&s, box](std::int32_t width) { return WrappedTextHeight(box, s.font, width); };
  };
  const ExtractDialogBoxes boxes =
      PlanExtractDialog(client.right, client.bottom, s.dpi, GetSystemMetrics(SM_CXMENUCHECK), texts,
                        heightOf(s.rememberBox), heightOf(s.makeFolderBox));
  const std::pair<HWND, const LayoutRect&> placed[] = {
      {s.pathLabel, boxes.pathLabel},           {s.pathEdit, boxes.pathEdit},
      {s.folderTree, boxes.folderTree},         {s.rememberBox, boxes.rememberBox},
      {s.makeFolderBox, boxes.makeFolderBox},   {s.newFolderButton, boxes.newFolderButton},
      {s.optionsLabel, boxes.optionsLabel},     {s.deleteArchiveBox, boxes.deleteArchiveBox},
      {s.openFolderBox, boxes.openFolderBox},   {s.entriesLabel, boxes.entriesLabel},
      {s.allRadio, boxes.allRadio},             {s.selectedRadio, boxes.selectedRadio},
      {s.extractButton, boxes.extractButton},   {s.cancelButton, boxes.cancelButton},
  };
  for (const auto& [control, rect] : placed) {
    SetWindowPos(control, nullptr, rect.left, rect.top, rect.Width(), rect.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// --- commands ----------------------------------------------------------------

void CreateNewFolder(ExtractDialogState& s, const std::wstring& parent) {
  if (parent.size() < 2) return;
  if (!IsFolder(parent)) {
    Warn(s.window, Translate(L"폴더가 없어졌습니다. 다른 위치를 고르세요."));
    return;
  }
  const PromptResult answer = AskText(Translate(L"Quorbit Zip — 새 폴더"), Translate(L"만들 폴더 이름을 입력하세요."),
                                      Translate(L"새 폴더"), false, s.window);
  if (!answer.ok || answer.text.empty()) return;
  if (IsBadFolderName(answer.text)) {
    Warn(s.window, Translate(L"폴더 이름에 쓸 수 없는 글자가 있습니다."));
    return;
  }
  if (ProbeMode) return;
  const std::wstring path = parent + (parent.back() == L'\\' ? L"" : L"\\") + answer.text;
  if (!CreateDirectoryW(path.c_str(), nullptr)) {
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
      if (!IsFolder(path)) {
        Warn(s.window, Translate(L"같은 이름의 파일이 이미 있습니다."));
        return;
      }
    } else {
      Warn(s.window, Translate(L"폴더를 만들지 못했습니다."));
      return;
    }
  }
  s.suppressTreeSync = true;
  if (HTREEITEM parentItem = SelectFolderPath(s.folderTree, parent, false)) RefreshFolderItem(s.folderTree, parentItem);
  HTREEITEM created = SelectFolderPath(s.folderTree, path, false);
  s.suppressTreeSync = false;
  if (created != nullptr) SetWindowTextW(s.pathEdit, path.c_str());
}

// TVN_ENDLABELEDIT: true accepts the new label.
bool RenameFolder(ExtractDialogState& s, const NMTVDISPINFOW& edit) {
  if (edit.item.pszText == nullptr) return false;
  const std::wstring text = edit.item.pszText;
  if (IsBadFolderName(text)) return false;
  const std::wstring oldPath = FolderItemPath(s.folderTree, edit.item.hItem);
  const std::size_t cut = oldPath.find_last_of(L'\\');
  if (cut == std::wstring::npos || cut + 1 == oldPath.size()) return false;  // drives are not renamed
  const std::wstring newPath = oldPath.substr(0, cut) + L"\\" + text;
  const bool caseOnly = CompareStringOrdinal(oldPath.c_str(), -1, newPath.c_str(), -1, TRUE) == CSTR_EQUAL;
  if (!caseOnly && GetFileAttributesW(newPath.c_str()) != INVALID_FILE_ATTRIBUTES) {
    Warn(s.window, Translate(L"같은 이름이 이미 있습니다."));
    return false;
  }
  if (ProbeMode) return false;
  if (!MoveFileW(oldPath.c_str(), newPath.c_str())) {
    Warn(s.window, Translate(L"이름을 바꾸지 못했습니다."));
    return false;
  }
  if (const auto field = RenamedFieldText(WindowText(s.pathEdit), oldPath, newPath)) {
    s.suppressTreeSync = true;
    SetWindowTextW(s.pathEdit, field->c_str());
    s.suppressTreeSync = false;
  }
  return true;
}

void ShowFolderMenu(ExtractDialogState& s, HTREEITEM item, POINT point) {
  if (item == nullptr) return;
  const std::wstring path = FolderItemPath(s.folderTree, item);
  if (path.size() <= 1) return;

  PIDLIST_ABSOLUTE idList = nullptr;
  if (FAILED(SHParseDisplayName(path.c_str(), nullptr, &idList, 0, nullptr)) || idList == nullptr) return;
  IShellFolder* parent = nullptr;
  PCUITEMID_CHILD child = nullptr;
  IContextMenu* menu = nullptr;
  if (SUCCEEDED(SHBindToParent(idList, IID_IShellFolder, reinterpret_cast<void**>(&parent), &child)) &&
      SUCCEEDED(parent->GetUIObjectOf(s.window, 1, &child, IID_IContextMenu, nullptr,
                                      reinterpret_cast<void**>(&menu)))) {
    IContextMenu2* savedMenu2 = s.shellMenu2;
    IContextMenu3* savedMenu3 = s.shellMenu3;
    IContextMenu2* menu2 = nullptr;
    IContextMenu3* menu3 = nullptr;
    if (SUCCEEDED(menu->QueryInterface(IID_IContextMenu3, reinterpret_cast<void**>(&menu3)))) {
      s.shellMenu3 = menu3;
    } else if (SUCCEEDED(menu->QueryInterface(IID_IContextMenu2, reinterpret_cast<void**>(&menu2)))) {
      s.shellMenu2 = menu2;
    }
    HMENU popup = CreatePopupMenu();
    UINT chosen = 0;
    if (popup != nullptr) {
      AppendMenuW(popup, MF_STRING, kMenuNewFolder, Translate(L"새 폴더(&N)"));
      AppendMenuW(popup, MF_STRING, kMenuRename, Translate(L"이름 바꾸기(&M)"));
      AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
      menu->QueryContextMenu(popup, 3, kShellFirst, kShellLast, CMF_EXPLORE);
      chosen = static_cast<UINT>(
          TrackPopupMenuEx(popup, TPM_RETURNCMD | TPM_RIGHTBUTTON, point.x, point.y, s.window, nullptr));
    }
    if (menu3 != nullptr) menu3->Release();
    if (menu2 != nullptr) menu2->Release();
    s.shellMenu2 = savedMenu2;
    s.shellMenu3 = savedMenu3;
    if (popup != nullptr) DestroyMenu(popup);

    if (chosen == kMenuNewFolder) {
      CreateNewFolder(s, path);
    } else if (chosen == kMenuRename) {
      SetFocus(s.folderTree);
      s.suppressTreeSync = true;
      TreeView_EditLabel(s.folderTree, item);
      s.suppressTreeSync = false;
    } else if (chosen >= kShellFirst && chosen <= kShellLast) {
      CMINVOKECOMMANDINFOEX invoke{};
      invoke.cbSize = sizeof invoke;
      invoke.fMask = CMIC_MASK_UNICODE | CMIC_MASK_PTINVOKE;
      invoke.hwnd = s.window;
      invoke.lpVerb = MAKEINTRESOURCEA(chosen - kShellFirst);
      invoke.lpVerbW = MAKEINTRESOURCEW(chosen - kShellFirst);
      invoke.nShow = SW_SHOWNORMAL;
      invoke.ptInvoke = point;
      menu->InvokeCommand(reinterpret_cast<CMINVOKECOMMANDINFO*>(&invoke));
      // The command may have deleted or renamed the folder.
      HTREEITEM above = TreeView_GetParent(s.folderTree, item);
      s.suppressTreeSync = true;
      RefreshFolderItem(s.folderTree, above != nullptr ? above : item);
      s.suppressTreeSync = false;
    }
  }
  if (menu != nullptr) menu->Release();
  if (parent != nullptr) parent->Release();
  CoTaskMemFree(idList);
}

void OnTreeContextMenu(ExtractDialogState& s, LPARAM lParam) {
  HTREEITEM item = nullptr;
  POINT point;
  if (lParam == -1) {
    item = TreeView_GetSelection(s.folderTree);
    if (item == nullptr) return;
    RECT box;
    if (!TreeView_GetItemRect(s.folderTree, item, &box, TRUE)) return;
    point = {box.left, box.bottom};
    ClientToScreen(s.folderTree, &point);
  } else {
    point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    TVHITTESTINFO hit{};
    hit.pt = point;
    ScreenToClient(s.folderTree, &hit.pt);
    item = TreeView_HitTest(s.folderTree, &hit);
    if (item == nullptr) return;
    s.suppressTreeSync = true;
    TreeView_SelectItem(s.folderTree, item);
    s.suppressTreeSync = false;
  }
  ShowFolderMenu(s, item, point);
}

void OnExtract(ExtractDialogState& s) {
  const std::wstring folder = WindowText(s.pathEdit);
  if (folder.empty()) return;
  if (!IsFolder(folder)) {
    Warn(s.window, Translate(L"그 폴더가 없습니다. 압축을 풀 폴더를 다시 고르세요."));
    return;
  }
  s.accepted = true;
  s.destination = folder;
  s.selectedOnly = IsChecked(s.selectedRadio) && s.selectedCount > 0;
  s.makeFolder = IsChecked(s.makeFolderBox);
  s.deleteArchive = IsChecked(s.deleteArchiveBox);
  s.openFolder = IsChecked(s.openFolderBox);
  s.remember = IsChecked(s.rememberBox);
  if (!ProbeMode) {
    UniqueRegKey key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                        key.put(), nullptr) == ERROR_SUCCESS) {
      const DWORD remember = s.remember ? 1 : 0;
      RegSetValueExW(key.get(), L"exRemember", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&remember), sizeof remember);
      if (s.remember) {
        const DWORD makeFolder = s.makeFolder ? 1 : 0;
        RegSetValueExW(key.get(), L"exMakeDir", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&makeFolder),
                       sizeof makeFolder);
        RegSetValueExW(key.get(), L"exDest", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                       static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
      } else {
        RegDeleteValueW(key.get(), L"exMakeDir");
        RegDeleteValueW(key.get(), L"exDest");
      }
    }
  }
  DestroyWindow(s.window);
}

void OnDpiChanged(ExtractDialogState& s, WPARAM wParam, LPARAM lParam) {
  s.dpi = HIWORD(wParam);
  HFONT font = CreateUiFont(14, s.dpi);
  const HWND controls[] = {s.pathLabel,        s.pathEdit,         s.folderTree,    s.rememberBox,
                           s.makeFolderBox,    s.newFolderButton,  s.optionsLabel,  s.deleteArchiveBox,
                           s.openFolderBox,    s.entriesLabel,     s.allRadio,      s.selectedRadio,
                           s.extractButton,    s.cancelButton};
  for (HWND control : controls) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  if (s.font != nullptr) DeleteObject(s.font);
  s.font = font;
  const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
  if (suggested != nullptr) {
    SetWindowPos(s.window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                 suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  LayoutExtractDialog(s);
}

// --- the opening walk ----------------------------------------------------------

struct OpeningWalkJob {
  HWND dialog;
  std::wstring folder;
  FolderLister list;
  std::shared_ptr<OpeningWalk> walk;
};

// Lists each folder from the drive down to the one the dialog opened on,
// stopping at the first that gives nothing (gone, empty or unreadable), and
// tells the dialog. The dialog may be gone by then: the post fails, and the
// shared mailbox goes with the last of its two holders.
DWORD WINAPI OpeningWalkThread(void* parameter) {
  const std::unique_ptr<OpeningWalkJob> job(static_cast<OpeningWalkJob*>(parameter));
  std::vector<std::pair<std::wstring, std::vector<std::wstring>>> levels;
  for (const std::wstring& folder : OpeningWalkFolders(job->folder)) {
    std::vector<std::wstring> names = job->list(folder);
    const bool end = names.empty();
    levels.emplace_back(folder, std::move(names));
    if (end) break;
  }
  {
    const std::lock_guard<std::mutex> hold(job->walk->lock);
    job->walk->levels = std::move(levels);
    job->walk->done = true;
  }
  PostMessageW(job->dialog, kExtractOpeningWalkDone, 0, 0);
  return 0;
}

void StartOpeningWalk(ExtractDialogState& s, const FolderLister& list) {
  s.openingWalk = std::make_shared<OpeningWalk>();
  auto job = std::make_unique<OpeningWalkJob>(OpeningWalkJob{s.window, s.openingFolder, list, s.openingWalk});
  // Never waited for, not even when the dialog closes: listing an offline
  // drive may take long.
  UniqueHandle thread(CreateThread(nullptr, 0, OpeningWalkThread, job.get(), 0, nullptr));
  if (thread) static_cast<void>(job.release());  // the thread owns it now
}

// The walk's listings into the tree, down to the opening folder, which is
// selected; nothing when the user has picked a folder or typed one since.
void TakeOpeningWalk(ExtractDialogState& s) {
  if (!s.openingWalk) return;
  std::vector<std::pair<std::wstring, std::vector<std::wstring>>> levels;
  {
    const std::lock_guard<std::mutex> hold(s.openingWalk->lock);
    if (!s.openingWalk->done) return;
    levels = std::move(s.openingWalk->levels);
  }
  s.openingWalk.reset();
  if (TreeView_GetSelection(s.folderTree) != nullptr || WindowText(s.pathEdit) != s.openingFolder) return;
  const auto fill = [&s, &levels](HTREEITEM item) {
    const std::wstring path = FolderItemPath(s.folderTree, item);
    for (const auto& [folder, names] : levels) {
      if (CompareStringOrdinal(folder.c_str(), -1, path.c_str(), -1, TRUE) == CSTR_EQUAL) {
        FillFolderItem(s.folderTree, item, names);
        return;
      }
    }
  };
  s.suppressTreeSync = true;
  SelectFolderPathFilledBy(s.folderTree, s.openingFolder, true, fill);
  s.suppressTreeSync = false;
}

}  // namespace

LRESULT CALLBACK ExtractDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  ExtractDialogState* s = StateOf(window);
  if (s != nullptr && (s->shellMenu3 != nullptr || s->shellMenu2 != nullptr) &&
      (message == WM_INITMENUPOPUP || message == WM_DRAWITEM || message == WM_MEASUREITEM ||
       message == WM_MENUCHAR)) {
    LRESULT result = 0;
    if (s->shellMenu3 != nullptr && SUCCEEDED(s->shellMenu3->HandleMenuMsg2(message, wParam, lParam, &result))) {
      return result;
    }
    if (s->shellMenu2 != nullptr && SUCCEEDED(s->shellMenu2->HandleMenuMsg(message, wParam, lParam))) {
      return message == WM_MENUCHAR ? 0x10000 : 0;
    }
  }
  switch (message) {
    case WM_CREATE:
      return KeepCreateParam(window, lParam);
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_SIZE:
      if (s != nullptr) LayoutExtractDialog(*s);
      return 0;
    case WM_GETMINMAXINFO:
      if (s != nullptr) {
        RECT least{0, 0, ScaleToDpi(560, s->dpi), ScaleToDpi(460, s->dpi)};
        AdjustWindowRectEx(&least, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
        auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
        limits->ptMinTrackSize = {least.right - least.left, least.bottom - least.top};
      }
      return 0;
    case WM_DPICHANGED:
      if (s != nullptr) OnDpiChanged(*s, wParam, lParam);
      return 0;
    case WM_ACTIVATE:
      if (s != nullptr && s->focus.OnActivate(window, wParam)) return 0;
      break;
    case kExtractOpeningWalkDone:
      if (s != nullptr) TakeOpeningWalk(*s);
      return 0;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (s == nullptr || header->idFrom != kFolderTree) break;
      if (header->code == TVN_ITEMEXPANDINGW) {
        ExpandFolderItem(s->folderTree, reinterpret_cast<const NMTREEVIEWW*>(lParam)->itemNew.hItem);
        return FALSE;
      }
      if (header->code == TVN_SELCHANGEDW) {
        if (!s->suppressTreeSync) {
          const auto* change = reinterpret_cast<const NMTREEVIEWW*>(lParam);
          SetWindowTextW(s->pathEdit, FolderItemPath(s->folderTree, change->itemNew.hItem).c_str());
        }
        return 0;
      }
      if (header->code == TVN_ENDLABELEDITW) {
        return RenameFolder(*s, *reinterpret_cast<const NMTVDISPINFOW*>(lParam)) ? TRUE : FALSE;
      }
      break;
    }
    case WM_CTLCOLORSTATIC:  // labels and check boxes on the window's colour
      return StaticOnWindowColour(wParam);
    case WM_CONTEXTMENU:
      if (s != nullptr && reinterpret_cast<HWND>(wParam) == s->folderTree) {
        OnTreeContextMenu(*s, lParam);
        return 0;
      }
      break;
    case WM_COMMAND:
      if (s == nullptr) return 0;
      switch (LOWORD(wParam)) {
        case kNewFolderButton:
          CreateNewFolder(*s, WindowText(s->pathEdit));
          return 0;
        case kExtractButton:
        case IDOK:  // Enter, through IsDialogMessage
          OnExtract(*s);
          return 0;
        case kCancelButton:
        case IDCANCEL:
          DestroyWindow(window);
          return 0;
        default:
          return 0;
      }
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

namespace {

struct Remembered {
  bool present = false;  // exRemember could be read
  bool remember = false;
  bool makeFolder = false;
  std::wstring folder;
};

// A number of any type in at most four bytes; false when it cannot be read.
bool QueryNumber(HKEY key, const wchar_t* name, DWORD& number) {
  number = 0;
  DWORD size = sizeof number;
  return RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&number), &size) == ERROR_SUCCESS;
}

Remembered ReadRemembered() {
  Remembered r;
  UniqueRegKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, key.put()) != ERROR_SUCCESS) return r;
  DWORD number = 0;
  if (QueryNumber(key.get(), L"exRemember", number)) {
    r.present = true;
    r.remember = number != 0;
  }
  if (QueryNumber(key.get(), L"exMakeDir", number)) r.makeFolder = number != 0;
  wchar_t folder[520] = {};
  DWORD size = sizeof folder;
  if (RegQueryValueExW(key.get(), L"exDest", nullptr, nullptr, reinterpret_cast<BYTE*>(folder), &size) ==
      ERROR_SUCCESS) {
    r.folder.assign(folder, wcsnlen(folder, 520));
  }
  return r;
}

HWND MakeControl(ExtractDialogState& s, const wchar_t* className, const wchar_t* text, DWORD style, int id,
                 DWORD exStyle = 0) {
  HWND control = CreateWindowExW(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, s.window,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(s.font), FALSE);
  return control;
}

UINT SystemDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

}  // namespace

ExtractChoice ShowExtractDialog(const std::wstring& archive, std::int32_t selectedCount, std::int32_t preferSelected,
                                std::int32_t totalCount, HWND owner) {
  return ShowExtractDialog(archive, selectedCount, preferSelected, totalCount, owner, ListSubfolders);
}

ExtractChoice ShowExtractDialog(const std::wstring& archive, std::int32_t selectedCount, std::int32_t preferSelected,
                                std::int32_t totalCount, HWND owner, const FolderLister& listOpeningWalk) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_TREEVIEW_CLASSES};
  InitCommonControlsEx(&controls);
  const bool comReady = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));

  ExtractDialogState s;
  s.selectedCount = selectedCount;
  s.dpi = SystemDpi();
  RegisterJobWindowClass(kClassName, ExtractDialogProc);
  s.archiveFolder = DialogArchiveFolder(archive);
  const std::size_t nameStart = archive.find_last_of(L'\\');
  const std::wstring fileName = nameStart == std::wstring::npos ? archive : archive.substr(nameStart + 1);
  const std::wstring title = FormatTranslated(L"압축 풀기 — %ls", fileName.c_str());

  const HWND ownerWindow = OwnerWindow(owner);
  s.window = CreateWindowExW(JobWindowExStyle(ownerWindow), kClassName, title.c_str(),
                             WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX, CW_USEDEFAULT, CW_USEDEFAULT,
                             ScaleToDpi(720, s.dpi), ScaleToDpi(660, s.dpi), ownerWindow, nullptr,
                             GetModuleHandleW(nullptr), &s);
  ExtractChoice choice;
  if (s.window == nullptr) {
    if (comReady) CoUninitialize();
    return choice;
  }
  const UINT windowDpi = WindowDpi(s.window);
  if (windowDpi != s.dpi) {
    s.dpi = windowDpi;
    SetWindowPos(s.window, nullptr, 0, 0, ScaleToDpi(720, s.dpi), ScaleToDpi(660, s.dpi),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  s.font = CreateUiFont(14, s.dpi);
  s.pathLabel = MakeControl(s, L"STATIC", Translate(L"압축 풀 위치"), SS_LEFT, -1);
  s.pathEdit = MakeControl(s, L"EDIT", s.archiveFolder.c_str(),
                           WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | PathFieldAlignment(), kPathEdit);
  KeepPathLeftToRight(s.pathEdit);
  s.folderTree = MakeControl(s, WC_TREEVIEWW, L"",
                             WS_BORDER | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
                                 TVS_EDITLABELS | TVS_SHOWSELALWAYS,
                             kFolderTree);
  s.rememberBox = MakeControl(s, L"BUTTON", Translate(L"이 폴더와 옵션을 다음에도 쓰기"),
                              BS_AUTOCHECKBOX | BS_MULTILINE | WS_TABSTOP,
                              kRememberBox);
  s.makeFolderBox = MakeControl(s, L"BUTTON", Translate(L"선택된 폴더 하위에 압축파일명으로 폴더 생성"),
                                BS_AUTOCHECKBOX | BS_MULTILINE | WS_TABSTOP, kMakeFolderBox);
  s.newFolderButton = MakeControl(s, L"BUTTON", Translate(L"새 폴더"), BS_PUSHBUTTON | WS_TABSTOP, kNewFolderButton);
  s.optionsLabel = MakeControl(s, L"STATIC", Translate(L"기타 설정"), SS_LEFT, -1);
  s.deleteArchiveBox = MakeControl(s, L"BUTTON", Translate(L"압축풀기 후 압축파일 삭제"), BS_AUTOCHECKBOX | WS_TABSTOP,
                                   kDeleteArchiveBox);
  s.openFolderBox = MakeControl(s, L"BUTTON", Translate(L"압축풀기 후 폴더열기"), BS_AUTOCHECKBOX | WS_TABSTOP,
                                kOpenFolderBox);
  s.entriesLabel = MakeControl(s, L"STATIC", Translate(L"압축 풀 파일"), SS_LEFT, -1);
  const std::wstring allText = totalCount < 1 ? std::wstring(Translate(L"전체"))
                                              : FormatTranslated(L"전체 %ls개", std::to_wstring(totalCount).c_str());
  s.allRadio = MakeControl(s, L"BUTTON", allText.c_str(), BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, kAllRadio);
  const std::wstring selectedText = FormatTranslated(L"선택한 %ls개", std::to_wstring(selectedCount).c_str());
  s.selectedRadio = MakeControl(s, L"BUTTON", selectedText.c_str(), BS_AUTORADIOBUTTON, kSelectedRadio);
  if (selectedCount == 0) EnableWindow(s.selectedRadio, FALSE);
  s.extractButton = MakeControl(s, L"BUTTON", Translate(L"풀기"), BS_DEFPUSHBUTTON | WS_TABSTOP, kExtractButton);
  s.cancelButton = MakeControl(s, L"BUTTON", Translate(L"취소"), BS_PUSHBUTTON | WS_TABSTOP, kCancelButton);

  SHFILEINFOW icon{};
  const auto images = reinterpret_cast<HIMAGELIST>(SHGetFileInfoW(
      L"C:\\", FILE_ATTRIBUTE_DIRECTORY, &icon, sizeof icon, SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES));
  if (images != nullptr) TreeView_SetImageList(s.folderTree, images, TVSIL_NORMAL);
  FillDrives(s.folderTree);

  SetChecked(preferSelected != 0 && selectedCount >= 1 ? s.selectedRadio : s.allRadio, true);

  const Remembered remembered = ReadRemembered();
  if (remembered.present && remembered.remember) {
    SetChecked(s.makeFolderBox, remembered.makeFolder);
    SetChecked(s.rememberBox, true);
  } else {
    SetChecked(s.makeFolderBox, ReadSettingDword(L"setExMakeDir", 1) != 0);
  }
  SetChecked(s.openFolderBox, ReadSettingDword(L"setExReveal", 0) != 0);

  s.openingFolder =
      remembered.present && remembered.remember && !remembered.folder.empty() ? remembered.folder : s.archiveFolder;
  s.suppressTreeSync = true;
  SetWindowTextW(s.pathEdit, s.openingFolder.c_str());
  s.suppressTreeSync = false;
  s.ready = true;

  LayoutExtractDialog(s);
  // The tree opens down to the folder once the walk has listed the way,
  // at the tree's own size, so that the folder is scrolled into view.
  StartOpeningWalk(s, listOpeningWalk);
  // Modal to its owner: the main window must not close or start another job
  // under the dialog.
  OwnerDisabled ownerHold(ownerWindow);
  ShowWindow(s.window, SW_SHOW);
  s.focus.Start(s.pathEdit);
  MSG message;
  bool quitFromOutside = false;
  WPARAM quitCode = 0;
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got <= 0) {
      if (got == 0 && IsWindow(s.window)) {
        quitFromOutside = true;
        quitCode = message.wParam;
      }
      break;
    }
    if (IsWindow(s.window) && IsDialogMessageW(s.window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  ownerHold.Release();
  if (IsWindow(s.window)) DestroyWindow(s.window);
  if (quitFromOutside) {
    // Our own WM_DESTROY posted a quit just now; take it, and hand the
    // program's quit on to its loop.
    MSG ours;
    PeekMessageW(&ours, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    PostQuitMessage(static_cast<int>(quitCode));
  }

  if (s.font != nullptr) DeleteObject(s.font);
  if (comReady) CoUninitialize();
  choice.accepted = s.accepted;
  choice.selectedOnly = s.selectedOnly;
  choice.destination = s.destination;
  choice.makeFolder = s.makeFolder;
  choice.deleteArchive = s.deleteArchive;
  choice.openFolder = s.openFolder;
  return choice;
}

}  // namespace qbzip
