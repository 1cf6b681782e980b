// Dragging entries out of the archive to Explorer. Explorer cannot take data
// still inside the archive, so the dragged entries are first extracted with
// the engine into a fresh temporary "qbd" folder (under a progress window,
// the main window disabled meanwhile), then dragged as ordinary shell items
// with the copy effect only. A folder from which nothing was handed out
// (cancel, failure, a drag that was not dropped) is removed again; after a
// drop it stays for the drop target to copy from. Everything runs on the UI
// thread: the extraction before the drag loop, the loop inside the
// notification handler.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <ole2.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "desktop/jobs/arc_event.h"
#include "desktop/jobs/progress_window.h"
#include "desktop/window/main_window_state.h"

namespace qbzip {

// LVN_BEGINDRAG: an unselected item becomes the only selected one, then the
// selected rows are dragged (the ".." item never). A negative index names no
// item.
void BeginListDrag(MainWindowState& state, int itemIndex);
// TVN_BEGINDRAGW, and the tree-drag test hook: the folder of the item with
// everything below it; the archive's top item drags nothing.
void BeginTreeDrag(MainWindowState& state, HTREEITEM treeItem);
// Extracts `entries` (archive names as listed) and drags the paths of `roots`
// (folder paths of the tree or rows) out of the temporary folder. With
// QB_ZIP_DRAGDUMP set, the paths are written to that file instead.
void ExtractForDrag(MainWindowState& state, const std::vector<std::wstring>& roots,
                    const std::vector<std::wstring>& entries);
// The extraction's event callback: the progress line follows the file being
// written below `folder`.
void DragProgressText(ProgressWindow& progress, const ArcEvent& event, const std::wstring& folder);

// How a drag of files ended.
enum class DragEnd {
  NotRun,         // no OLE, no path the shell could parse, no data object, or the loop failed
  Cancelled,      // the user pressed Esc
  NotTaken,       // released where nothing accepted a copy
  Dropped,        // a drop target took the files
};
// Drags `paths` (all in one folder) with the copy effect. The busy count is
// raised while the loop runs, so the window refuses to close and the
// updater waits.
DragEnd DoDragOut(const std::vector<std::wstring>& paths);

// The drag source: Esc cancels, a released button drops, the system draws
// the cursors.
class DropSource final : public IDropSource {
 public:
  DropSource() = default;
  DropSource(const DropSource&) = delete;
  DropSource& operator=(const DropSource&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;  // deletes the object at 0
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escapePressed, DWORD keyState) override;
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD effect) override;

 private:
  ~DropSource() = default;
  std::atomic<ULONG> count_{1};
};

// Tests: called right before the drag loop starts (the busy count already
// raised), to post what the loop is to meet. Empty: nothing.
void SetDragStartHook(std::function<void()> hook);

}  // namespace qbzip
