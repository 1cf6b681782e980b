// The extract dialog's record, shared by its parts: one ExtractDialogState
// per dialog, owned by ShowExtractDialog and reached by the window procedure
// through GWLP_USERDATA on the UI thread. The parts: the window and its
// loop (extract_dialog_win32), its controls and their layout
// (extract_dialog_frame_win32), the message procedure
// (extract_dialog_messages_win32), the commands (extract_dialog_commands_win32),
// the remembered choices (extract_dialog_remembered_win32) and the walk down
// to the opening folder (extract_opening_walk_win32).
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <shobjidl.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "desktop/jobs/dialog_frame.h"
#include "desktop/jobs/extract_dialog.h"

namespace qbzip::extract_dialog {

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

inline std::wstring WindowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<std::size_t>(std::max(length, 0)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), length + 1)));
  return text;
}

inline bool IsChecked(HWND box) { return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }
inline void SetChecked(HWND box, bool on) { SendMessageW(box, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0); }

// The controls, made in the dialog's font; the entries choice counts
// `totalCount` (0: no number) and the selected entries.
void CreateControls(ExtractDialogState& s, std::int32_t totalCount);
// Places every control for the client size, the DPI and the texts'
// widths; nothing before the dialog is ready.
void LayoutExtractDialog(ExtractDialogState& s);
// WM_DPICHANGED: a font for the new DPI, the suggested frame, the layout.
void OnDpiChanged(ExtractDialogState& s, WPARAM wParam, LPARAM lParam);

// 새 폴더 (button and menu) under `parent`, then selected.
void CreateNewFolder(ExtractDialogState& s, const std::wstring& parent);
// TVN_ENDLABELEDIT: true accepts the new label.
bool RenameFolder(ExtractDialogState& s, const NMTVDISPINFOW& edit);
// WM_CONTEXTMENU on the tree: ours and the shell's commands on a folder.
void OnTreeContextMenu(ExtractDialogState& s, LPARAM lParam);
// 풀기 (and Enter): checks the folder, takes the choice, remembers it.
void OnExtract(ExtractDialogState& s);

// The remembered choices: read when the dialog opens, written only by 풀기.
struct Remembered {
  bool present = false;  // exRemember could be read
  bool remember = false;
  bool makeFolder = false;
  std::wstring folder;
};
Remembered ReadRemembered();
void WriteRemembered(bool remember, bool makeFolder, const std::wstring& folder);

// The walk down to the opening folder on a thread of its own, and its
// listings taken into the tree when it is done.
void StartOpeningWalk(ExtractDialogState& s, const FolderLister& list);
void TakeOpeningWalk(ExtractDialogState& s);

}  // namespace qbzip::extract_dialog
