#include "engine/extract_undo.h"

#include "engine/os/entry_output.h"
#include "engine/os/link_status.h"
#include "engine/os/os.h"
#include "engine/paths.h"

#include <filesystem>

namespace {

bool Journal(ExtractUndoLog& log, ExtractChange& change, char kind, std::int64_t number) {
  std::string name;
  if (!log.journal.NameBelow(change.path, name)) return true;
  std::uint64_t offset = 0;
  if (!log.journal.Append(kind, number, name, offset)) return false;
  change.journal_offset = static_cast<std::int64_t>(offset);
  return true;
}

}  // namespace

bool NoteCreated(ExtractUndoLog& log, const std::string& path, bool folder) {
  ExtractChange change;
  change.kind = ExtractChange::Kind::Created;
  change.path = path;
  change.folder = folder;
  if (!Journal(log, change, folder ? 'F' : 'C', 0)) return false;
  log.changes.push_back(std::move(change));
  return true;
}

bool NoteCreatedFolders(ExtractUndoLog& log, const std::string& path, const std::vector<std::size_t>& folder_ends) {
  ExtractChange change;
  change.kind = ExtractChange::Kind::CreatedFolders;
  change.path = path;
  change.folder_ends = folder_ends;
  if (!Journal(log, change, 'P', static_cast<std::int64_t>(folder_ends.size()))) return false;
  log.changes.push_back(std::move(change));
  return true;
}

bool NoteMovedAside(ExtractUndoLog& log, const std::string& target, const std::string& backup, std::int64_t n) {
  ExtractChange change;
  change.kind = ExtractChange::Kind::MovedAside;
  change.path = target;
  change.backup = backup;
  if (!Journal(log, change, 'M', n)) return false;
  log.changes.push_back(std::move(change));
  return true;
}

void NoteMade(ExtractUndoLog& log, const std::string& path, const os::FileIdentity& identity) {
  for (auto it = log.changes.rbegin(); it != log.changes.rend(); ++it) {
    if (it->kind != ExtractChange::Kind::Created || it->path != path) continue;
    it->identity = identity;
    it->identity_known = true;
    return;
  }
}

FoldersResult MakeNotedFolders(ExtractUndoLog& log, const std::string& path, const std::vector<std::size_t>& folder_ends,
                               std::size_t& found_standing, std::string& failed_at, os::ErrorCode& error) {
  std::size_t first = 0;  // the outermost folder the note covers
  found_standing = 0;
  while (first < folder_ends.size()) {
    const std::vector<std::size_t> noted(folder_ends.begin() + static_cast<std::ptrdiff_t>(first), folder_ends.end());
    if (!NoteCreatedFolders(log, path, noted)) return FoldersResult::JournalFailed;
    std::size_t k = first;
    for (; k < folder_ends.size(); ++k) {
      const std::string folder = path.substr(0, folder_ends[k]);
      const os::Made made = os::MakeEntryFolder(folder, error);
      if (made == os::Made::Made) continue;
      const bool stands = made == os::Made::Taken && os::KindOfPathNoFollow(folder) == os::NoFollowKind::Folder;
      if (stands && k > first) continue;
      ForgetLastChange(log);
      if (stands) break;
      // The note then names the folders made above the one that failed.
      if (k > first) {
        const std::vector<std::size_t> made_ones(folder_ends.begin() + static_cast<std::ptrdiff_t>(first),
                                                 folder_ends.begin() + static_cast<std::ptrdiff_t>(k));
        if (!NoteCreatedFolders(log, folder, made_ones)) return FoldersResult::JournalFailed;
      }
      failed_at = folder;
      return FoldersResult::Failed;
    }
    if (k == folder_ends.size()) return FoldersResult::Made;
    first = k + 1;
    found_standing = first;
  }
  return FoldersResult::Made;
}

bool MakeNotedFolder(ExtractUndoLog& log, const std::string& path) {
  if (!NoteCreated(log, path, true)) return false;
  std::error_code error;
  if (std::filesystem::create_directory(PathFromUtf8(path), error)) return true;
  ForgetLastChange(log);
  return os::KindOfPath(path) == os::PathKind::Folder;
}

MoveAsideResult MoveAside(ExtractUndoLog& log, const std::string& target, std::int64_t n) {
  const std::string backup = target + ".qb-bak-" + std::to_string(os::ProcessId()) + "-" + std::to_string(n);
  // The backup name must be free: moving onto it would replace a file. The
  // journal itself is never moved aside for an entry of its name.
  const std::string& journal = log.journal.Path();
  if (os::KindOfPathNoFollow(backup) != os::NoFollowKind::Missing || (!journal.empty() && os::PathIdentityKey(target) == os::PathIdentityKey(journal))) {
    return MoveAsideResult::Failed;
  }
  if (!NoteMovedAside(log, target, backup, n)) return MoveAsideResult::JournalFailed;
  os::ErrorCode error = 0;
  if (!os::MoveIfFree(target, backup, error)) {
    // Nothing was moved: the record must not make the rollback touch the
    // file, which is still the user's.
    ForgetLastChange(log);
    return MoveAsideResult::Failed;
  }
  return MoveAsideResult::Moved;
}

std::string JournalFailure(const ExtractUndoLog& log) { return log.journal.FailureMessage(); }

void ForgetLastChange(ExtractUndoLog& log) {
  if (log.changes.empty()) return;
  if (log.changes.back().journal_offset >= 0) {
    log.journal.CutTo(static_cast<std::uint64_t>(log.changes.back().journal_offset));
  }
  log.changes.pop_back();
}

void RollbackExtract(ExtractUndoLog& log) {
  // A folder of the run may be read-only by now (its stored permissions),
  // which would keep this run's files in it. The folders are this run's own
  // and about to go, so they get write access back first.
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
    // Changes without a record are the destination's own folders, made
    // before everything below them; the journal in there goes first.
    if (it->journal_offset < 0) log.journal.Remove();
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
        // Only a backup that is there goes back: the step may have been
        // taken back already, and then the file at the name is the user's.
        // The run's own file at the name was removed by its later record.
        if (os::KindOfPathNoFollow(it->backup) == os::NoFollowKind::Missing) break;
        os::ErrorCode error = 0;
        os::MoveIfFree(it->backup, it->path, error);
        break;
      }
    }
    // The journal now says what is left to undo, should this process die.
    if (it->journal_offset >= 0) log.journal.CutTo(static_cast<std::uint64_t>(it->journal_offset));
  }
  log.journal.Remove();
  log.changes.clear();
}

void FinishExtract(ExtractUndoLog& log) {
  log.journal.Remove();
  DeleteOverwriteBackups(log);
}

void DeleteOverwriteBackups(const ExtractUndoLog& log) {
  for (const ExtractChange& change : log.changes) {
    if (change.kind == ExtractChange::Kind::MovedAside) os::RemoveOwnPath(change.backup);
  }
}
