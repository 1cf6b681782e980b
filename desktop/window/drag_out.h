// Dragging entries out of the archive to Explorer: they are extracted to a
// temporary folder first, then dragged as files.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "desktop/jobs/arc_event.h"
#include "desktop/jobs/progress_window.h"
#include "desktop/window/main_window_state.h"

namespace qbzip {

// LVN_BEGINDRAG; a negative index names no item.
void BeginListDrag(MainWindowState& state, int itemIndex);
// TVN_BEGINDRAGW, and the tree-drag test hook.
void BeginTreeDrag(MainWindowState& state, HTREEITEM treeItem);
// Extracts `entries` and drags the paths of `roots` out.
void ExtractForDrag(MainWindowState& state, const std::vector<std::wstring>& roots,
                    const std::vector<std::wstring>& entries);
// The extraction's event callback: names the entry being written.
void DragProgressText(ProgressWindow& progress, const ArcEvent& event);
// Runs the drag of `paths`; true when it ran (dropped or cancelled by the user).
bool DoDragOut(const std::vector<std::wstring>& paths);

}  // namespace qbzip
