// Stand-in: the archive commands' real code replaces this file.
#include "desktop/window/archive_commands.h"

namespace qbzip {

// The commands do nothing here, so the window state stays as it was.
void OpenArchiveDialog(MainWindowState&) {}
void NewArchiveCommand(MainWindowState&) {}
void AddFilesCommand(MainWindowState&) {}
void TestArchiveCommand(MainWindowState&) {}
CompressOutcome CompressFromMainWindow(MainWindowState&, const std::vector<std::wstring>&, bool, const std::wstring&,
                                       const std::wstring&) {
  // An outcome with its members at their defaults; no dialog is shown.
  return {};
}
bool IsReadOnlyArchive(const MainWindowState&) { return false; }
// The receiver of WM_DROPFILES has to release the drop's memory, even when its paths go unread.
void OnDropFiles(MainWindowState&, HDROP drop) { DragFinish(drop); }

}  // namespace qbzip
