// The extract-destination dialog ("QBZipExDlg"): where to extract and how.
// It extracts nothing; the extract jobs carry out its choice.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "desktop/jobs/extract_dialog_rules.h"
#include "desktop/jobs/extract_folder_tree.h"

namespace qbzip {

struct ExtractChoice {
  bool accepted = false;      // 풀기 on an existing folder
  bool selectedOnly = false;  // only the selected entries (and there were some)
  std::wstring destination;   // as typed or picked
  bool makeFolder = true;     // a folder named after the archive inside it
  bool deleteArchive = false;
  bool openFolder = false;
};

// A resizable modal window with a path field, a lazily filled folder tree of
// every drive (new folder, rename by label edit, the shell's context menu),
// the options and the choice between all and the selected entries.
// `selectedCount` 0 disables the selected-entries choice; with
// `preferSelected` and a selection it starts chosen. `totalCount` only
// labels the all-entries choice (0: no number). The remembered folder and
// options ("exRemember", "exMakeDir", "exDest") are read when it opens and
// written only by 풀기.
ExtractChoice ShowExtractDialog(const std::wstring& archive, std::int32_t selectedCount,
                                std::int32_t preferSelected, std::int32_t totalCount, HWND owner);

// To the dialog from its opening walk's thread: the listings are ready.
inline constexpr UINT kExtractOpeningWalkDone = WM_APP + 1;

// Lists a folder's subfolders as the tree shows them (ListSubfolders).
using FolderLister = std::function<std::vector<std::wstring>(const std::wstring& folder)>;

// The same with the lister of the walk the dialog makes when it opens, down
// the tree to the folder it starts in. That walk runs on a thread of its own
// (a remembered folder on an offline network drive would hang the dialog
// otherwise); the tree fills and selects the folder when it is done, unless
// the user has picked or typed another folder by then.
ExtractChoice ShowExtractDialog(const std::wstring& archive, std::int32_t selectedCount,
                                std::int32_t preferSelected, std::int32_t totalCount, HWND owner,
                                const FolderLister& listOpeningWalk);

// The window procedure.
LRESULT CALLBACK ExtractDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace qbzip
