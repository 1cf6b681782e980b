// Adding files dropped on the main window to the archive it has open. It
// reads the window's state record, so it lives beside the window's commands;
// the runs themselves are the compress jobs'.
#pragma once

#include <string>
#include <vector>

#include "desktop/window/main_window_state.h"

namespace qbzip {

// Adds `files` to the archive open in the main window, into the folder it
// shows; true when the engine added them. Reads `state` and changes none of
// it; a cancel is told in part 0 of its status bar.
bool AddFilesToArchive(const MainWindowState& state, const std::vector<std::wstring>& files);

}  // namespace qbzip
