// The extract dialog's commands: a new folder, renaming one in the tree,
// the tree's context menu (ours and the shell's commands) and 풀기.
#include "desktop/jobs/extract_dialog_state.h"

#include <shellapi.h>
#include <shlobj.h>
#include <windowsx.h>

#include <string>

#include "catalogue/translator.h"
#include "desktop/jobs/message_box.h"
#include "desktop/jobs/process_mode.h"
#include "desktop/jobs/prompts.h"

namespace qbzip::extract_dialog {

namespace {

// Our ids lie above the shell's range, whose end 0x6FFF is 28671, so the chosen id alone tells
// whose command it is. The shell's range starts at 1 because TrackPopupMenuEx returns 0 when
// nothing was chosen.
constexpr UINT kMenuNewFolder = 28673;
constexpr UINT kMenuRename = 28674;
constexpr UINT kShellFirst = 1;
constexpr UINT kShellLast = 0x6FFF;

void Warn(HWND owner, const wchar_t* text) { ShowMessageBox(owner, text, L"Quorbit Zip", MB_OK | MB_ICONWARNING); }

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

void CreateNewFolder(ExtractDialogState& s, const std::wstring& parent) {
  // The shortest parent accepted is a bare drive such as "C:". This also guarantees that
  // parent.back() below has a character to read.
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
  // In ProbeMode the prompt and the name check have run by now, but the disk and the tree stay
  // untouched.
  if (ProbeMode) return;
  const std::wstring path = parent + (parent.back() == L'\\' ? L"" : L"\\") + answer.text;
  if (!CreateDirectoryW(path.c_str(), nullptr)) {
    // A folder that already exists under this name counts as success and is selected like a new
    // one; a file in its place ends the command.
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
  // The parent is refreshed before the new path is looked up, so that the tree can have an item
  // for it. The flag covers the code's own selection changes, and the path field is written after
  // it is lowered, provided the new item was found.
  s.suppressTreeSync = true;
  if (HTREEITEM parentItem = SelectFolderPath(s.folderTree, parent, false)) RefreshFolderItem(s.folderTree, parentItem);
  HTREEITEM created = SelectFolderPath(s.folderTree, path, false);
  s.suppressTreeSync = false;
  if (created != nullptr) SetWindowTextW(s.pathEdit, path.c_str());
}

// Returns true once the folder has been moved on disk, and false where the old name has to stay.
bool RenameFolder(ExtractDialogState& s, const NMTVDISPINFOW& edit) {
  // The tree view passes a null text when the user cancels the label edit.
  if (edit.item.pszText == nullptr) return false;
  const std::wstring text = edit.item.pszText;
  if (IsBadFolderName(text)) return false;
  const std::wstring oldPath = FolderItemPath(s.folderTree, edit.item.hItem);
  const std::size_t cut = oldPath.find_last_of(L'\\');
  // In "C:\" the last backslash is at 2 and the size is 3, so no name follows it.
  if (cut == std::wstring::npos || cut + 1 == oldPath.size()) return false;  // drives are not renamed
  const std::wstring newPath = oldPath.substr(0, cut) + L"\\" + text;
  // Changing "docs" to "Docs" gives a path that finds the folder itself, so the check for an
  // existing name would refuse it. Comparing without case lets such a rename through to MoveFileW.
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
  // An empty result leaves the path field as it is. Otherwise the field follows the rename, with
  // the flag up so that this write is marked as the code's own and not the user's typing.
  if (const auto field = RenamedFieldText(WindowText(s.pathEdit), oldPath, newPath)) {
    s.suppressTreeSync = true;
    SetWindowTextW(s.pathEdit, field->c_str());
    s.suppressTreeSync = false;
  }
  return true;
}

namespace {

void ShowFolderMenu(ExtractDialogState& s, HTREEITEM item, POINT point) {
  if (item == nullptr) return;
  const std::wstring path = FolderItemPath(s.folderTree, item);
  if (path.size() <= 1) return;

  PIDLIST_ABSOLUTE idList = nullptr;
  if (FAILED(SHParseDisplayName(path.c_str(), nullptr, &idList, 0, nullptr)) || idList == nullptr) return;
  IShellFolder* parent = nullptr;
  PCUITEMID_CHILD child = nullptr;
  IContextMenu* menu = nullptr;
  // The child id points into idList and is no copy of its own, so idList is freed last, after the
  // menu and the parent folder have been released.
  if (SUCCEEDED(SHBindToParent(idList, IID_IShellFolder, reinterpret_cast<void**>(&parent), &child)) &&
      SUCCEEDED(parent->GetUIObjectOf(s.window, 1, &child, IID_IContextMenu, nullptr,
                                      reinterpret_cast<void**>(&menu)))) {
    // Shell items that draw themselves or fill their submenus late work through IContextMenu3 or
    // IContextMenu2, from messages sent to the owner window while the popup is up. The state holds
    // the interface for that time, and the earlier values are put back afterwards.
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
      // Position 3 puts the shell's items after our two commands and the separator, which take
      // positions 0 to 2.
      menu->QueryContextMenu(popup, 3, kShellFirst, kShellLast, CMF_EXPLORE);
      chosen = static_cast<UINT>(
          TrackPopupMenuEx(popup, TPM_RETURNCMD | TPM_RIGHTBUTTON, point.x, point.y, s.window, nullptr));
    }
    // The helper interfaces go as soon as the popup has closed, but menu itself is kept, because
    // InvokeCommand below still needs it.
    if (menu3 != nullptr) menu3->Release();
    if (menu2 != nullptr) menu2->Release();
    s.shellMenu2 = savedMenu2;
    s.shellMenu3 = savedMenu3;
    if (popup != nullptr) DestroyMenu(popup);

    if (chosen == kMenuNewFolder) {
      CreateNewFolder(s, path);
    } else if (chosen == kMenuRename) {
      // The tree must have the focus before label editing can start. The rename itself is done by
      // RenameFolder, from the text of the finished edit.
      SetFocus(s.folderTree);
      s.suppressTreeSync = true;
      TreeView_EditLabel(s.folderTree, item);
      s.suppressTreeSync = false;
    } else if (chosen >= kShellFirst && chosen <= kShellLast) {
      CMINVOKECOMMANDINFOEX invoke{};
      invoke.cbSize = sizeof invoke;
      invoke.fMask = CMIC_MASK_UNICODE | CMIC_MASK_PTINVOKE;
      invoke.hwnd = s.window;
      // A numeric verb is the offset from the first id given to QueryContextMenu, so id 1 becomes
      // 0. Both verb fields are filled because the mask asks for the Unicode one.
      invoke.lpVerb = MAKEINTRESOURCEA(chosen - kShellFirst);
      invoke.lpVerbW = MAKEINTRESOURCEW(chosen - kShellFirst);
      invoke.nShow = SW_SHOWNORMAL;
      invoke.ptInvoke = point;
      menu->InvokeCommand(reinterpret_cast<CMINVOKECOMMANDINFO*>(&invoke));
      // The command may have deleted or renamed the folder.
      HTREEITEM above = TreeView_GetParent(s.folderTree, item);
      s.suppressTreeSync = true;
      // The folder above is refreshed, since the item itself may no longer match anything on disk.
      // A drive has no parent item and is refreshed itself.
      RefreshFolderItem(s.folderTree, above != nullptr ? above : item);
      s.suppressTreeSync = false;
    }
  }
  if (menu != nullptr) menu->Release();
  if (parent != nullptr) parent->Release();
  CoTaskMemFree(idList);
}

}  // namespace

void OnTreeContextMenu(ExtractDialogState& s, LPARAM lParam) {
  HTREEITEM item = nullptr;
  POINT point;
  // An lParam of -1 means the menu was asked for from the keyboard, so there is no mouse point. It
  // opens at the lower left of the selected item's label instead.
  if (lParam == -1) {
    item = TreeView_GetSelection(s.folderTree);
    if (item == nullptr) return;
    RECT box;
    if (!TreeView_GetItemRect(s.folderTree, item, &box, TRUE)) return;
    point = {box.left, box.bottom};
    ClientToScreen(s.folderTree, &point);
  } else {
    // These macros keep the sign, which matters on a monitor to the left of or above the main one,
    // where screen coordinates are negative.
    point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    TVHITTESTINFO hit{};
    hit.pt = point;
    ScreenToClient(s.folderTree, &hit.pt);
    item = TreeView_HitTest(s.folderTree, &hit);
    if (item == nullptr) return;
    s.suppressTreeSync = true;
    // A right click does not move the tree's selection by itself, so it is moved here to show
    // which folder the menu acts on.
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
  // The choice is copied into the state before DestroyWindow, because the child controls and their
  // check marks go away with the window. Leaving through either return above keeps the dialog open
  // and accepted unchanged.
  s.accepted = true;
  s.destination = folder;
  s.selectedOnly = IsChecked(s.selectedRadio) && s.selectedCount > 0;
  s.makeFolder = IsChecked(s.makeFolderBox);
  s.deleteArchive = IsChecked(s.deleteArchiveBox);
  s.openFolder = IsChecked(s.openFolderBox);
  s.remember = IsChecked(s.rememberBox);
  if (!ProbeMode) WriteRemembered(s.remember, s.makeFolder, folder);
  DestroyWindow(s.window);
}

}  // namespace qbzip::extract_dialog
