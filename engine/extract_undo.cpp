#include "engine/extract_undo.h"

#include "catalogue/translator.h"
#include "engine/os/entry_output.h"
#include "engine/os/link_status.h"
#include "engine/os/os.h"
#include "engine/held_way.h"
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

// The run's own file `leaf` of `folder` is still the one it made there.
bool StillTheRunsOwn(const ExtractChange& change, const os::HeldFolder& folder, const std::string& leaf) {
  if (!change.identity_known) return true;  // it failed as it was made: what stands there is the run's
  os::FileIdentity now;
  return folder.IdentityOf(leaf, now) && now == change.identity &&
         StampStillHolds(folder, leaf, change.identity, change.stamp);
}

std::string LastComponent(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Reaches the folder that holds `path` through held folders from the
// destination, never through a link that took a folder's place: null when
// the way is gone (what lies behind it is left alone). A path outside the
// destination, or a log without a journal, is reached by its folder's path.
class Reach {
 public:
  explicit Reach(const ExtractJournal& journal) : journal_(journal) {
    os::ErrorCode error = 0;
    if (!journal.Destination().empty()) way_.Open(journal.Destination(), error);
  }
  const os::HeldFolder* HolderOf(const std::string& path, std::string& leaf) {
    // The folder reached by path for the last call may be the very folder
    // this one is to remove: held, it would not go.
    loose_ = os::HeldFolder();
    std::string name;
    os::ErrorCode error = 0;
    if (!way_.IsOpen() || !journal_.NameBelow(path, name)) {
      const std::filesystem::path at = PathFromUtf8(path);
      leaf = PathToUtf8(at.filename());
      std::string parent = PathToUtf8(at.parent_path());
      if (parent.empty()) parent = ".";  // a relative path of one name
      if (leaf.empty() || !loose_.Open(parent, error)) return nullptr;
      return &loose_;
    }
    const std::vector<std::string> parts = SplitBelow(name);
    if (parts.empty()) return nullptr;
    leaf = parts.back();
    switch (way_.Reach(parts, parts.size() - 1, error)) {
      case os::ChildKind::Folder:
        return &way_.Innermost();
      case os::ChildKind::Failed: {
        // A folder the system could not look at through its parent is
        // reached by its path, as before folders were held.
        const std::string parent = path.substr(0, path.size() - leaf.size() - 1);
        return loose_.Open(parent, error) ? &loose_ : nullptr;
      }
      default:
        return nullptr;  // a link or a file took a folder's place: not gone through
    }
  }
  // Lets go of the destination (its own folders are about to go).
  void Release() { way_ = HeldWay(); }

 private:
  const ExtractJournal& journal_;
  HeldWay way_;
  os::HeldFolder loose_;
};

// A folder of the run goes only while it is a folder, and empty: a link
// that took its place is another program's.
void RemoveOwnFolder(const os::HeldFolder* holder, const std::string& leaf) {
  if (holder != nullptr && holder->KindOf(leaf) == os::NoFollowKind::Folder) holder->Remove(leaf);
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

bool NoteMovedAside(ExtractUndoLog& log, const std::string& target, const std::string& backup, std::int64_t n,
                    const std::string& spelling) {
  ExtractChange change;
  change.kind = ExtractChange::Kind::MovedAside;
  change.path = target;
  change.backup = backup;
  std::string name;
  if (log.journal.NameBelow(target, name)) {
    change.spelling = spelling.empty() ? name : spelling;
    std::uint64_t offset = 0;
    if (!log.journal.AppendMovedAside(n, name, change.spelling, offset)) return false;
    change.journal_offset = static_cast<std::int64_t>(offset);
  }
  log.changes.push_back(std::move(change));
  return true;
}

bool NoteRestamped(ExtractUndoLog& log, const std::string& path, const os::FileIdentity& identity,
                   const os::FileStamp& stamp) {
  for (auto it = log.changes.rbegin(); it != log.changes.rend(); ++it) {
    if (it->kind != ExtractChange::Kind::Created || !it->identity_known || !(it->identity == identity)) continue;
    it->stamp = stamp;
  }
  std::string name;
  return !log.journal.NameBelow(path, name) || log.journal.AppendIdentity(name, identity, stamp);
}

void NotePartMade(ExtractUndoLog& log, const std::string& path, const os::FileIdentity& identity) {
  for (auto it = log.changes.rbegin(); it != log.changes.rend(); ++it) {
    if (it->kind != ExtractChange::Kind::Created || it->path != path) continue;
    it->identity = identity;
    it->identity_known = true;
    it->stamp = StampFromIdentity(identity);
    return;
  }
}

os::FileStamp StampOfName(const os::HeldFolder& folder, const std::string& name, const os::FileIdentity& identity) {
  os::EntryFile handle;
  bool mismatch = false;
  os::ErrorCode error = 0;
  os::FileStamp stamp = StampFromIdentity(identity);
  if (folder.OpenLinkSource(name, identity, handle, mismatch, error)) {
    os::StampOfHandle(handle.Handle(), stamp.created, stamp.written);
  }
  return stamp;
}

os::FileStamp StampFromIdentity(const os::FileIdentity& identity) {
  os::FileStamp stamp;
  stamp.created = static_cast<std::uint64_t>(identity.time);
  return stamp;
}

bool StampStillHolds(const os::HeldFolder& folder, const std::string& name, const os::FileIdentity& identity,
                     const os::FileStamp& stamp) {
  const os::FileStamp known = StampFromIdentity(identity);
  if (stamp.created == known.created && stamp.written == known.written) return true;
  os::EntryFile handle;
  bool mismatch = false;
  os::ErrorCode error = 0;
  os::FileStamp now;
  return folder.OpenLinkSource(name, identity, handle, mismatch, error) &&
         os::StampOfHandle(handle.Handle(), now.created, now.written) && now.created == stamp.created &&
         now.written == stamp.written;
}

bool NoteMade(ExtractUndoLog& log, const std::string& path, const os::FileIdentity& identity,
              const os::FileStamp& stamp) {
  for (auto it = log.changes.rbegin(); it != log.changes.rend(); ++it) {
    if (it->kind != ExtractChange::Kind::Created || it->path != path) continue;
    it->identity = identity;
    it->identity_known = true;
    it->stamp = stamp;
    if (it->folder) return true;  // folders go only when empty
    break;
  }
  std::string name;
  return !log.journal.NameBelow(path, name) || log.journal.AppendIdentity(name, identity, stamp);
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

MoveAsideResult MoveAsideIn(ExtractUndoLog& log, const os::HeldFolder& folder, const std::string& leaf,
                            const std::string& target, const std::string& spelling, std::int64_t n) {
  const std::string tail = ".qb-bak-" + std::to_string(os::ProcessId()) + "-" + std::to_string(n);
  // The backup name must be free: moving onto it would replace a file. The
  // journal itself is never moved aside for an entry of its name.
  if (folder.KindOf(leaf + tail) != os::NoFollowKind::Missing) return MoveAsideResult::Failed;
  os::FileIdentity there;
  if (folder.IdentityOf(leaf, there) && log.journal.Is(there)) return MoveAsideResult::Failed;
  if (!NoteMovedAside(log, target, target + tail, n, spelling)) return MoveAsideResult::JournalFailed;
  os::ErrorCode error = 0;
  if (!folder.MoveNoReplace(leaf, folder, leaf + tail, error)) {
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
  // Everything below the destination is reached through folders held from
  // it, never through a link that took a folder's place meanwhile.
  Reach reach(log.journal);
  std::string leaf;
  // A folder of the run may be read-only by now (its stored permissions),
  // which would keep this run's files in it. The folders are this run's own
  // and about to go, so they get write access back first: each only while
  // its name below its held folder still leads to it.
  const auto open_up = [&](const std::string& folder) {
    const os::HeldFolder* holder = reach.HolderOf(folder, leaf);
    os::FileIdentity held, named;
    if (holder == nullptr) return;
    if (holder->IdentityOf(leaf, held) && os::IdentityOfPath(folder, named) && held == named) {
      os::OpenUpOwnFolder(folder);
    }
  };
  for (const ExtractChange& change : log.changes) {
    if (change.kind == ExtractChange::Kind::Created && change.folder) {
      open_up(change.path);
    } else if (change.kind == ExtractChange::Kind::CreatedFolders) {
      std::string folder = change.path;
      for (auto end = change.folder_ends.rbegin(); end != change.folder_ends.rend(); ++end) {
        folder.resize(*end);
        open_up(folder);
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
    if (it->journal_offset < 0) {
      journal_gone = log.journal.Remove() && journal_gone;
      reach.Release();
    }
    switch (it->kind) {
      case ExtractChange::Kind::Created: {
        const os::HeldFolder* holder = reach.HolderOf(it->path, leaf);
        if (it->folder) {
          RemoveOwnFolder(holder, leaf);
        } else if (holder == nullptr) {
          // Its folder is gone from the way: whatever stands there now is
          // not reached.
          if (it->identity_known) left.push_back(it->path);
        } else if (StillTheRunsOwn(*it, *holder, leaf) && !holder->Remove(leaf)) {
          left.push_back(it->path);
        }
        break;
      }
      case ExtractChange::Kind::CreatedFolders: {
        // Deepest first; shortening one string walks up without copies.
        std::string folder = it->path;
        for (auto end = it->folder_ends.rbegin(); end != it->folder_ends.rend(); ++end) {
          folder.resize(*end);
          RemoveOwnFolder(reach.HolderOf(folder, leaf), leaf);
        }
        break;
      }
      case ExtractChange::Kind::MovedAside: {
        // Only a backup that is there goes back: the step may have been
        // taken back already, and then the file at the name is the user's.
        // The run's own file at the name was removed by its later record.
        // It goes back under the user's own spelling, and only while that
        // name is free.
        const os::HeldFolder* holder = reach.HolderOf(it->backup, leaf);
        if (holder == nullptr) {
          left.push_back(it->backup);
          break;
        }
        if (holder->KindOf(leaf) == os::NoFollowKind::Missing) break;
        const std::string spelled = LastComponent(it->spelling.empty() ? it->path : it->spelling);
        os::ErrorCode error = 0;
        if (!holder->MoveNoReplace(leaf, *holder, spelled, error)) left.push_back(it->backup);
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
  if (!log.journal.AppendFinished()) log.journal.Remove();
  DeleteOverwriteBackups(log);
}

void RemoveFinishedJournal(ExtractUndoLog& log) { log.journal.Remove(); }

void DeleteOverwriteBackups(const ExtractUndoLog& log) {
  Reach reach(log.journal);
  std::string leaf;
  for (const ExtractChange& change : log.changes) {
    if (change.kind != ExtractChange::Kind::MovedAside) continue;
    const os::HeldFolder* holder = reach.HolderOf(change.backup, leaf);
    if (holder != nullptr) holder->Remove(leaf);
  }
}
