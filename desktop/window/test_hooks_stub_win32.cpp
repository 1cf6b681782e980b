// Stand-in: the test hooks' real code replaces this file.
#include "desktop/window/test_hooks.h"

#include <windows.h>

namespace qbzip {

void LayoutDump(MainWindowState&) { ExitProcess(0); }
void MeasureListLayout(MainWindowState&, const std::wstring&, std::wstring&) {}
void TreeDragTest(MainWindowState&) { ExitProcess(0); }

}  // namespace qbzip
