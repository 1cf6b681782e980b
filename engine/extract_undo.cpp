#include "engine/extract_undo.h"

#include "engine/os/os.h"
#include "engine/paths.h"

void NoteCreated(ExtractUndoLog& log, const std::string& path, bool folder) {
  ExtractChange change;
  change.kind = ExtractChange::Kind::Created;
  change.path = path;
  change.folder = folder;
  log.changes.push_back(std::move(change));
}

void NoteCreatedFolders(ExtractUndoLog& log, const std::string& path, const std::vector<std::size_t>& folder_ends) {
  ExtractChange change;
  change.kind = ExtractChange::Kind::CreatedFolders;
  change.path = path;
  change.folder_ends = folder_ends;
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
    if (change.kind == ExtractChange::Kind::Created && change.folder) {
      os::OpenUpOwnFolder(change.path);
    } else if (change.kind == ExtractChange::Kind::CreatedFolders) {
      std::string folder = change.path;
      for (auto end = change.folder_ends.rbegin(); end != change.folder_ends.rend(); ++end) {
        folder.resize(*end);
        os::OpenUpOwnFolder(folder);
      }
    }
  }
  for (auto it = log.changes.rbegin(); it != log.changes.rend(); ++it) {
    switch (it->kind) {
      case ExtractChange::Kind::Created:
        os::RemoveOwnPath(it->path);
        break;
      case ExtractChange::Kind::CreatedFolders: {
        // Deepest first; shortening one string walks up without copies.
        std::string folder = it->path;
        for (auto end = it->folder_ends.rbegin(); end != it->folder_ends.rend(); ++end) {
          folder.resize(*end);
          os::RemoveOwnPath(folder);
        }
        break;
      }
      case ExtractChange::Kind::MovedAside: {
        os::RemoveOwnPath(it->path);
        os::ErrorCode error = 0;
        os::MoveReplacing(it->backup, it->path, error);
        break;
      }
    }
  }
}

void DeleteOverwriteBackups(const ExtractUndoLog& log) {
  for (const ExtractChange& change : log.changes) {
    if (change.kind == ExtractChange::Kind::MovedAside) os::RemoveOwnPath(change.backup);
  }
}
