// The commands that act on the whole archive: open one through a file
// dialog, make a new one, add files to the open one, test it; and files
// dropped on the window.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "desktop/jobs/compress_run.h"
#include "desktop/window/main_window_state.h"

namespace qbzip {

void OpenArchiveDialog(MainWindowState& state);   // command 105
void NewArchiveCommand(MainWindowState& state);   // command 106
void AddFilesCommand(MainWindowState& state);     // command 107, Insert
// Command 108: the engine's test under a progress window, the main window
// disabled meanwhile; the result in a box, nothing after a cancel.
void TestArchiveCommand(MainWindowState& state);

// The new-archive / add-files dialog over `paths` (may be empty), owned by
// the main window, which stays disabled while it is up; atTop: a new archive
// rather than into currentFolder.
CompressOutcome CompressFromMainWindow(MainWindowState& state, const std::vector<std::wstring>& paths, bool atTop,
                                       const std::wstring& appendTo, const std::wstring& password);

// The open archive is an EGG or ALZ archive by its first bytes (which are
// never modified), whatever its name says.
bool IsReadOnlyArchive(const MainWindowState& state);

// WM_DROPFILES: opens, creates or extends an archive. Finishes the drop.
void OnDropFiles(MainWindowState& state, HDROP drop);

// What tests put in place of the windows these commands open; an empty
// member keeps the program's own.
struct ArchiveCommandSeams {
  // AskDropAction.
  std::function<std::int32_t(HWND owner, const std::wstring& openName, std::int32_t count, bool offerOpen,
                             bool offerAdd)>
      askDropAction;
  // ShowCompressDialog (paths, createNew, appendTarget, appendPassword, owner, appendPrefix).
  std::function<CompressOutcome(const std::vector<std::wstring>&, bool, const std::wstring&, const std::wstring&,
                                HWND, const std::wstring&)>
      compress;
  // AddFilesToArchive.
  std::function<bool(const MainWindowState&, const std::vector<std::wstring>&)> addFiles;
  // The file-open dialog: the chosen path, empty when cancelled.
  std::function<std::wstring(HWND owner)> pickArchive;
};
void SetArchiveCommandSeams(ArchiveCommandSeams seams);

}  // namespace qbzip
