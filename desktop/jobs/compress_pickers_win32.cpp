// The new-archive dialog's pickers as the system offers them: the open
// dialog for files, the shell's folder browser and the save dialog for the
// output name. Tests put their own in (CompressPickers).
#include "desktop/jobs/compress_dialog.h"

#include <commdlg.h>
#include <shlobj.h>

#include <algorithm>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/translator.h"

namespace qbzip {

namespace {

// The open and save dialogs: no filter, no default extension, the result in `buffer`.
OPENFILENAMEW FileDialogInto(HWND owner, std::vector<wchar_t>& buffer, DWORD flags) {
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFile = buffer.data();
  dialog.nMaxFile = static_cast<DWORD>(buffer.size());
  dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | flags;
  return dialog;
}

std::vector<std::wstring> PickFilesWithSystemDialog(HWND owner) {
  std::vector<wchar_t> buffer(65536, L'\0');
  OPENFILENAMEW dialog = FileDialogInto(owner, buffer, OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST);
  if (!GetOpenFileNameW(&dialog)) return {};
  // One file: its path. Several: the folder, then each name, zero-separated.
  std::vector<std::wstring> parts;
  for (const wchar_t* at = buffer.data(); *at != L'\0'; at += std::wcslen(at) + 1) parts.emplace_back(at);
  if (parts.size() <= 1) return parts;
  std::vector<std::wstring> paths;
  for (std::size_t k = 1; k < parts.size(); ++k) paths.push_back(parts[0] + L"\\" + parts[k]);
  return paths;
}

FolderPick PickFolderWithSystemDialog(HWND owner) {
  BROWSEINFOW browse{};
  browse.hwndOwner = owner;
  browse.lpszTitle = Translate(L"담을 폴더를 고르세요 (안의 내용이 통째로 들어갑니다)");
  browse.ulFlags = BIF_NEWDIALOGSTYLE | BIF_RETURNONLYFSDIRS;
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  FolderPick pick;
  if (PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse)) {
    pick.chosen = true;
    std::vector<wchar_t> path(32768, L'\0');
    pick.readable = SHGetPathFromIDListEx(chosen, path.data(), static_cast<DWORD>(path.size()), GPFIDL_DEFAULT);
    if (pick.readable) pick.path = path.data();
    CoTaskMemFree(chosen);
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return pick;
}

std::optional<std::wstring> PickSaveNameWithSystemDialog(HWND owner, const std::wstring& initial) {
  std::vector<wchar_t> buffer(4096, L'\0');
  const std::size_t copied = std::min(initial.size(), buffer.size() - 1);
  std::copy_n(initial.begin(), copied, buffer.begin());
  OPENFILENAMEW dialog = FileDialogInto(owner, buffer, OFN_OVERWRITEPROMPT | OFN_NOREADONLYRETURN);
  if (!GetSaveFileNameW(&dialog)) return std::nullopt;
  return std::wstring(buffer.data());
}

}  // namespace

CompressPickers SystemCompressPickers() {
  return {PickFilesWithSystemDialog, PickFolderWithSystemDialog, PickSaveNameWithSystemDialog};
}

}  // namespace qbzip
