// Commands on the selected entries: open (also inside an archive), delete,
// rename in place or through the prompt, and the list's context menu.
#pragma once

#include <windows.h>

#include "desktop/jobs/archive_tree.h"
#include "desktop/window/main_window_state.h"

namespace qbzip {

// Enter, double click: into a folder, up for "..", or opens a file.
void OpenListItem(MainWindowState& state);
// Extracts one file row to a temporary folder and opens it.
void OpenFileInArchive(MainWindowState& state, const ListRow& row);
// Delete (archive open), command 114.
void DeleteSelected(MainWindowState& state);
// F2 (archive open), command 124.
void RenameSelected(MainWindowState& state);
// LVN_BEGINLABELEDITW: 1 refuses the edit, 0 allows it.
int OnBeginLabelEdit(MainWindowState& state, int itemIndex);
// LVN_ENDLABELEDITW; `newText` null when the edit was cancelled.
void OnEndLabelEdit(MainWindowState& state, int itemIndex, const wchar_t* newText);
// NM_RCLICK of the list.
void ShowListContextMenu(MainWindowState& state);

}  // namespace qbzip
