// The walk the extract dialog makes when it opens, down the tree to the
// folder it starts in, on a thread of its own: a remembered folder on an
// offline network drive would hang the dialog otherwise. The tree fills and
// selects the folder when the walk is done, unless the user has picked or
// typed another folder by then.
#include "desktop/jobs/extract_dialog_state.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "desktop/jobs/extract_dialog_rules.h"
#include "desktop/jobs/win32_handles.h"

namespace qbzip::extract_dialog {

namespace {

struct OpeningWalkJob {
  HWND dialog;
  std::wstring folder;
  FolderLister list;
  std::shared_ptr<OpeningWalk> walk;
};

// Lists each folder from the drive down to the one the dialog opened on,
// stopping at the first that gives nothing (gone, empty or unreadable), and
// tells the dialog. The dialog may be gone by then: the post fails, and the
// shared mailbox goes with the last of its two holders.
DWORD WINAPI OpeningWalkThread(void* parameter) {
  const std::unique_ptr<OpeningWalkJob> job(static_cast<OpeningWalkJob*>(parameter));
  std::vector<std::pair<std::wstring, std::vector<std::wstring>>> levels;
  for (const std::wstring& folder : OpeningWalkFolders(job->folder)) {
    std::vector<std::wstring> names = job->list(folder);
    const bool end = names.empty();
    levels.emplace_back(folder, std::move(names));
    if (end) break;
  }
  {
    const std::lock_guard<std::mutex> hold(job->walk->lock);
    job->walk->levels = std::move(levels);
    job->walk->done = true;
  }
  PostMessageW(job->dialog, kExtractOpeningWalkDone, 0, 0);
  return 0;
}

}  // namespace

void StartOpeningWalk(ExtractDialogState& s, const FolderLister& list) {
  s.openingWalk = std::make_shared<OpeningWalk>();
  auto job = std::make_unique<OpeningWalkJob>(OpeningWalkJob{s.window, s.openingFolder, list, s.openingWalk});
  // Never waited for, not even when the dialog closes: listing an offline
  // drive may take long.
  UniqueHandle thread(CreateThread(nullptr, 0, OpeningWalkThread, job.get(), 0, nullptr));
  if (thread) static_cast<void>(job.release());  // the thread owns it now
}

// The walk's listings into the tree, down to the opening folder, which is
// selected; nothing when the user has picked a folder or typed one since.
void TakeOpeningWalk(ExtractDialogState& s) {
  if (!s.openingWalk) return;
  std::vector<std::pair<std::wstring, std::vector<std::wstring>>> levels;
  {
    const std::lock_guard<std::mutex> hold(s.openingWalk->lock);
    if (!s.openingWalk->done) return;
    levels = std::move(s.openingWalk->levels);
  }
  s.openingWalk.reset();
  if (TreeView_GetSelection(s.folderTree) != nullptr || WindowText(s.pathEdit) != s.openingFolder) return;
  const auto fill = [&s, &levels](HTREEITEM item) {
    const std::wstring path = FolderItemPath(s.folderTree, item);
    for (const auto& [folder, names] : levels) {
      if (CompareStringOrdinal(folder.c_str(), -1, path.c_str(), -1, TRUE) == CSTR_EQUAL) {
        FillFolderItem(s.folderTree, item, names);
        return;
      }
    }
  };
  s.suppressTreeSync = true;
  SelectFolderPathFilledBy(s.folderTree, s.openingFolder, true, fill);
  s.suppressTreeSync = false;
}

}  // namespace qbzip::extract_dialog
