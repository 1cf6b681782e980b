// The commands that act on the whole archive: open one through a file
// dialog, make a new one, add files to the open one, test it; and files
// dropped on the window.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "desktop/jobs/compress_run.h"
#include "desktop/window/main_window_state.h"

namespace qbzip {

void OpenArchiveDialog(MainWindowState& state);   // command 105
void NewArchiveCommand(MainWindowState& state);   // command 106
void AddFilesCommand(MainWindowState& state);     // command 107, Insert
void TestArchiveCommand(MainWindowState& state);  // command 108

// The new-archive / add-files dialog over `paths` (may be empty), owned by
// the main window; atTop: a new archive rather than into currentFolder.
CompressOutcome CompressFromMainWindow(MainWindowState& state, const std::vector<std::wstring>& paths, bool atTop,
                                       const std::wstring& appendTo, const std::wstring& password);

// The open archive is an EGG or ALZ archive (which are never modified).
bool IsReadOnlyArchive(const MainWindowState& state);

// WM_DROPFILES; the drop handle is the window's to finish.
void OnDropFiles(MainWindowState& state, HDROP drop);

}  // namespace qbzip
