#include "engine/extract_undo.h"

#include "engine/os/os.h"
#include "engine/paths.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Removes a file or link (never what a link points at), or a folder when it
// is empty. A file the archive marked read-only cannot be deleted on Windows
// until that mark is cleared, so a failed removal is tried once more after
// giving the owner write access.
void RemoveOwnPath(const std::string& utf8_path) {
  fs::path path = PathFromUtf8(utf8_path);
  std::error_code ec;
  if (fs::remove(path, ec) || !ec) return;
  fs::file_status status = fs::symlink_status(path, ec);
  if (ec || fs::is_symlink(status) || fs::is_directory(status)) return;
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ec);
  fs::remove(path, ec);
}

}  // namespace

void NoteCreated(ExtractUndoLog& log, const std::string& path, bool folder) {
  ExtractChange change;
  change.kind = ExtractChange::Kind::Created;
  change.path = path;
  change.folder = folder;
  log.changes.push_back(std::move(change));
}

void NoteMovedAside(ExtractUndoLog& log, const std::string& target, const std::string& backup) {
  ExtractChange change;
  change.kind = ExtractChange::Kind::MovedAside;
  change.path = target;
  change.backup = backup;
  log.changes.push_back(std::move(change));
}

void RollbackExtract(const ExtractUndoLog& log) {
  // The disk writer gives folders their stored permissions when it is freed,
  // which happens before this runs; a folder the archive made read-only would
  // keep this run's files in it. The folders are this run's own and about to
  // go, so they get write access back first.
  for (const ExtractChange& change : log.changes) {
    if (change.kind != ExtractChange::Kind::Created || !change.folder) continue;
    std::error_code ec;
    fs::permissions(PathFromUtf8(change.path), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  for (auto it = log.changes.rbegin(); it != log.changes.rend(); ++it) {
    if (it->kind == ExtractChange::Kind::Created) {
      RemoveOwnPath(it->path);
      continue;
    }
    RemoveOwnPath(it->path);
    os::ErrorCode error = 0;
    os::MoveReplacing(it->backup, it->path, error);
  }
}

void DeleteOverwriteBackups(const ExtractUndoLog& log) {
  for (const ExtractChange& change : log.changes) {
    if (change.kind == ExtractChange::Kind::MovedAside) RemoveOwnPath(change.backup);
  }
}
