// Stand-in: the drag-out's real code replaces this file.
#include "desktop/window/drag_out.h"

namespace qbzip {

void BeginListDrag(MainWindowState&, int) {}
void BeginTreeDrag(MainWindowState&, HTREEITEM) {}
void ExtractForDrag(MainWindowState&, const std::vector<std::wstring>&, const std::vector<std::wstring>&) {}
void DragProgressText(ProgressWindow&, const ArcEvent&) {}
bool DoDragOut(const std::vector<std::wstring>&) { return false; }

}  // namespace qbzip
