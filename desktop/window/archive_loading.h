// Opening an archive in the window: the loader thread that lists it through
// the engine and the hand-over of the listing (the folder tree it fills is
// folder_tree.h).
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "desktop/jobs/archive_tree.h"
#include "desktop/window/main_window_state.h"

namespace qbzip {

// Opens `path` in the window; with archivePath itself it reloads.
void OpenArchive(MainWindowState& state, const std::wstring& path);
// Stops a running loader and waits for it (OpenArchive, WM_DESTROY).
void StopArchiveLoader(MainWindowState& state);
// Starts listing the archive named on the command line before the window is
// made, so that the engine's start-up overlaps the window's; OpenArchive of
// the same path with the same password takes the running listing over.
// Without a window the listing is ended by StopArchiveLoader.
void PrestartArchiveLoader(MainWindowState& state, const std::wstring& path);
// The loader's thread procedure; the parameter is its ArchiveListing. Posts
// kListingDoneMessage with the listing's generation when done. Returns 0.
DWORD WINAPI ArchiveLoaderThread(void* listingRecord);
// kListingDoneMessage; a notice of another generation than the running
// loader's is dropped.
void OnListingDone(MainWindowState& state, std::uint32_t generation);

// One folder up (Backspace, the ".." item).
void GoUpFolder(MainWindowState& state);

}  // namespace qbzip
