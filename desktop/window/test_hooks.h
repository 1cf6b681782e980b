// Test hooks of the main window, started by environment variables after the
// window is shown: a dump of the laid-out geometry, and a drag from the tree.
#pragma once

#include <string>

#include "desktop/window/main_window_state.h"

namespace qbzip {

// QB_ZIP_LAYOUTDUMP names the dump file; ends the process (exit code 0).
[[noreturn]] void LayoutDump(MainWindowState& state);
// Appends the measured lines of the current list to `dump`, each key
// starting with `prefix`.
void MeasureListLayout(MainWindowState& state, const std::wstring& prefix, std::wstring& dump);
// QB_ZIP_TREEDRAGTEST; ends the process (exit code 0 or 4).
[[noreturn]] void TreeDragTest(MainWindowState& state);

}  // namespace qbzip
