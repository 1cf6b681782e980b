#include "engine/extract_undo.h"

#include "catalogue/translator.h"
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

// The run's own file at `path` is still the one it made there.
bool StillTheRunsOwn(const ExtractChange& change) {
  if (!change.identity_known) return true;  // it failed as it was made: what stands there is the run's
  os::FileIdentity now;
  return os::IdentityOfPath(change.path, now) && now == change.identity;
}

// "a.txt, d/b.bin, c.txt, …" for the error message: a few of the names.
std::string FewNames(const ExtractJournal& journal, const std::vector<std::string>& paths) {
  constexpr std::size_t kShown = 3;
  std::string text;
  for (std::size_t k = 0; k < paths.size() && k < kShown; ++k) {
    std::string name;
    if (!journal.NameBelow(paths[k], name)) name = paths[k];
    if (k) text += ", ";
    text += name;
  }
  if (paths.size() > kShown) text += ", …";
  return text;
}

}  // namespace

bool OpenExtractJournal(ExtractUndoLog& log, const std::string& dest, const std::vector<std::string>& dest_missing) {
  // A folder that cannot be made leaves no place for the journal, which
  // then names the failure.
  for (const std::string& folder : dest_missing) {
    if (!MakeNotedFolder(log, folder)) break;
  }
  return log.journal.Open(dest);
}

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

bool NoteMade(ExtractUndoLog& log, const std::string& path, const os::FileIdentity& identity) {
  for (auto it = log.changes.rbegin(); it != log.changes.rend(); ++it) {
    if (it->kind != ExtractChange::Kind::Created || it->path != path) continue;
    it->identity = identity;
    it->identity_known = true;
    if (it->folder) return true;  // folders go only when empty
    break;
  }
  std::string name;
  return !log.journal.NameBelow(path, name) || log.journal.AppendIdentity(name, identity);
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
  if (os::KindOfPathNoFollow(backup) != os::NoFollowKind::Missing || log.journal.IsAt(target)) {
    return MoveAsideResult::Failed;
  }
  if (!NoteMovedAside(log, target, backup, n)) return MoveAsideResult::JournalFailed;
  os::ErrorCode error = 0;
  if (!os::MoveNoReplace(target, backup, error)) {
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

std::string RollbackExtract(ExtractUndoLog& log) {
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
  // Files of the run that stay: what could not be removed, and user's files
  // that could not go back to their names (folders stay only around them).
  std::vector<std::string> left;
  bool journal_gone = true;
  for (auto it = log.changes.rbegin(); it != log.changes.rend(); ++it) {
    // Changes without a record are the destination's own folders, made
    // before everything below them; the journal in there goes first.
    if (it->journal_offset < 0) journal_gone = log.journal.Remove() && journal_gone;
    switch (it->kind) {
      case ExtractChange::Kind::Created:
        if (it->folder) {
          os::RemoveOwnPath(it->path);
        } else if (StillTheRunsOwn(*it) && !os::RemoveOwnPath(it->path)) {
          left.push_back(it->path);
        }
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
        if (!os::MoveNoReplace(it->backup, it->path, error)) left.push_back(it->backup);
        break;
      }
    }
    // The journal now says what is left to undo, should this process die.
    if (it->journal_offset >= 0) log.journal.CutTo(static_cast<std::uint64_t>(it->journal_offset));
  }
  journal_gone = log.journal.Remove() && journal_gone;
  if (!journal_gone) left.push_back(log.journal.Path());
  log.changes.clear();
  if (left.empty()) return {};
  return FormatTranslatedUtf8("되돌리지 못한 파일 %s개가 남았습니다(%s): %s", std::to_string(left.size()).c_str(),
                              log.journal.Destination().c_str(), FewNames(log.journal, left).c_str());
}

void FinishExtract(ExtractUndoLog& log) {
  // Marked finished first, so that the run's end is known whenever it dies
  // now; where even that cannot be written, the journal goes before the
  // backups: played back with them gone, it would take the new files away
  // too.
  if (log.journal.AppendFinished()) {
    DeleteOverwriteBackups(log);
    log.journal.Remove();
    return;
  }
  log.journal.Remove();
  DeleteOverwriteBackups(log);
}

void DeleteOverwriteBackups(const ExtractUndoLog& log) {
  for (const ExtractChange& change : log.changes) {
    if (change.kind == ExtractChange::Kind::MovedAside) os::RemoveOwnPath(change.backup);
  }
}
