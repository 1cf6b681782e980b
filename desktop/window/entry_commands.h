// Commands on the selected entries: open (also inside an archive), delete,
// rename in place or through the prompt, and the list's context menu.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "desktop/jobs/archive_tree.h"
#include "desktop/jobs/temp_copies.h"
#include "desktop/window/main_window_state.h"

namespace qbzip {

// Enter, double click: into a folder, up for "..", or opens a file.
void OpenListItem(MainWindowState& state);
// Extracts one file row into a fresh "qbv" temporary folder under a progress
// window (the main window disabled meanwhile) and opens the regular file the
// run wrote there. A folder that hands nothing out (cancel, failure, no such
// file) is removed again.
void OpenFileInArchive(MainWindowState& state, const ListRow& row);
// Delete (archive open), command 114.
void DeleteSelected(MainWindowState& state);
// F2 (archive open), command 124.
void RenameSelected(MainWindowState& state);
// LVN_BEGINLABELEDITW: 1 refuses the edit, 0 allows it.
int OnBeginLabelEdit(MainWindowState& state, int itemIndex);
// LVN_ENDLABELEDITW; `newText` null when the edit was cancelled.
void OnEndLabelEdit(MainWindowState& state, int itemIndex, const wchar_t* newText);
// NM_RCLICK of the list: the menu at the cursor.
void ShowListContextMenu(MainWindowState& state);
// Shift+F10 or the menu key in the list (WM_CONTEXTMENU without a point):
// the same menu below the focused row, else at the list's corner.
void ShowListContextMenuFromKeyboard(MainWindowState& state);

// What tests put in place of the system's side of these commands; an empty
// member keeps the program's own.
struct EntryCommandSeams {
  // Hands an extracted file to the shell (ShellExecuteW "open").
  std::function<void(const std::wstring& path)> shellOpen;
  // The directory search that finds the file an open run wrote (its `list`).
  TempCopyFiles files;
  // Shows the context menu at `at` and returns the chosen command (0: none).
  std::function<int(HMENU menu, POINT at, HWND owner)> chooseMenuCommand;
};
void SetEntryCommandSeams(EntryCommandSeams seams);

}  // namespace qbzip
