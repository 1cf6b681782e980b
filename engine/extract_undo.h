// What one extraction run changed on disk, kept so that a failed run can be
// taken back. Paths are UTF-8.
//
// The changes are kept in one list in the order they happened (files and
// folders created, files moved aside under --overwrite) and undone from the
// last to the first, so every step is undone on the disk as that step left
// it; a name written twice in one run comes back to the user's own file.
// Every change below the destination also goes to the run's journal before
// it is made (extract_journal.h), for the case that the process dies.
#pragma once

#include "engine/extract_journal.h"
#include "engine/os/entry_output.h"
#include "engine/os/held_folder.h"
#include "engine/os/file_identity.h"
#include "engine/os/os.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ExtractChange {
  enum class Kind { Created, CreatedFolders, MovedAside };
  Kind kind = Kind::Created;
  std::string path;     // the path written (Created), below the folders (CreatedFolders) or replaced (MovedAside)
  bool folder = false;  // Created: the path is a folder made by this run
  std::string backup;   // MovedAside: where the old file now lies
  // MovedAside: the old file's name below the destination as the disk
  // spelled it, which a put-back takes (natively the name itself).
  std::string spelling;
  // CreatedFolders: where each folder made ends in `path`, outermost first;
  // one record per entry however deep it lies.
  std::vector<std::size_t> folder_ends;
  // Where the change's journal record begins; -1 when it has none (the
  // destination's own folders).
  std::int64_t journal_offset = -1;
  // Created: the identity of what the run made there, once it is made, and
  // its stamp (on Windows its times: a later file may get the same index).
  os::FileIdentity identity;
  bool identity_known = false;
  os::FileStamp stamp;
};

struct ExtractUndoLog {
  std::vector<ExtractChange> changes;
  ExtractJournal journal;
};

// Makes the destination's missing folders `dest_missing` (outermost first,
// noted as the run's) and then the run's journal in `dest`, before any
// entry is looked at. False when the journal could not be made
// (JournalFailure says why): the run then writes nothing.
bool OpenExtractJournal(ExtractUndoLog& log, const std::string& dest, const std::vector<std::string>& dest_missing);

// Each Note call comes before the change it notes is made. False when the
// journal could not take it (JournalFailure says why): the change must not
// be made then, and the run ends.

// A file or link about to be made where nothing stands, or a folder that did not
// exist before this run.
bool NoteCreated(ExtractUndoLog& log, const std::string& path, bool folder);
// Folders made on the way to `path`, each given by where it ends in it;
// they are the innermost folders above `path`.
bool NoteCreatedFolders(ExtractUndoLog& log, const std::string& path, const std::vector<std::size_t>& folder_ends);

// An existing file that --overwrite is about to move to `backup`, which is
// "<target>.qb-bak-<pid>-<n>".
// `spelling` is the target's name below the destination as the disk spells
// it (empty: its name).
bool NoteMovedAside(ExtractUndoLog& log, const std::string& target, const std::string& backup, std::int64_t n,
                    const std::string& spelling = {});

// The file, link or folder noted last at `path` (NoteCreated) is made, and
// is the file of this identity: what any later look at the name compares,
// and, for a file or link, the journal's record without which the desktop
// leaves the name alone. False when the journal could not take it.
// `stamp` goes into the journal with it (os::FileStamp).
bool NoteMade(ExtractUndoLog& log, const std::string& path, const os::FileIdentity& identity,
              const os::FileStamp& stamp);
// The run's part file at `path` is made and is the file of this identity,
// for the run's own rollback only: its journal record follows once its
// times are set (a part without one is the run's by its name), since on
// Windows its times change as it is written.
void NotePartMade(ExtractUndoLog& log, const std::string& path, const os::FileIdentity& identity);
// The run's file at `path` got new times (a hard link that carries data
// wrote it again): its record and the journal take its new stamp. False
// when the journal could not take it.
bool NoteRestamped(ExtractUndoLog& log, const std::string& path, const os::FileIdentity& identity,
                   const os::FileStamp& stamp);

// The stamp of the file or link `name` of identity `identity` in `folder`,
// read through a handle where one can be had (else as StampFromIdentity).
os::FileStamp StampOfName(const os::HeldFolder& folder, const std::string& name, const os::FileIdentity& identity);

// The stamp natively known from the identity (the birth time), for a file
// whose handle is gone.
os::FileStamp StampFromIdentity(const os::FileIdentity& identity);
// Whether `name` in `folder`, a file or link of identity `identity`, still
// has the stamp `stamp` (looked at only where the stamp tells more than the
// identity: on Windows, whose file index a later file may get again).
bool StampStillHolds(const os::HeldFolder& folder, const std::string& name, const os::FileIdentity& identity,
                     const os::FileStamp& stamp);

enum class FoldersResult { Made, Failed, JournalFailed };

// Makes the missing folder `path` (its parent exists) and notes it; a
// folder that someone else made meanwhile is not noted. False when the
// journal could not take it or no folder stands there.
bool MakeNotedFolder(ExtractUndoLog& log, const std::string& path);

enum class MoveAsideResult { Moved, Failed, JournalFailed };
// Moves the existing file at `target` (which --overwrite replaces) to
// "<target>.qb-bak-<pid>-<n>", a name that must be free, and notes it.
MoveAsideResult MoveAside(ExtractUndoLog& log, const std::string& target, std::int64_t n);
// The same for the file `leaf` in the held `folder`, `target` being its
// path; `spelling` as for NoteMovedAside.
MoveAsideResult MoveAsideIn(ExtractUndoLog& log, const os::HeldFolder& folder, const std::string& leaf,
                            const std::string& target, const std::string& spelling, std::int64_t n);

std::string JournalFailure(const ExtractUndoLog& log);

// Takes back the last note, whose change was not made after all.
void ForgetLastChange(ExtractUndoLog& log);

// Undoes the run from its last change back: created files are removed,
// created folders are removed when nothing is left in it, and every
// moved-aside file goes back to its name where that is free again (a file
// that took the name meanwhile is not the run's, and the backup stays). Nothing that existed before the run
// is removed, nor a file that is no longer the one the run made. The journal
// follows each step and is removed at the end (no one plays it back after
// the run's own error line); the log is then empty. Returns the translated
// note to add to the run's error when something of the run is left (a file
// that could not be removed or put back, the journal), naming a few of them,
// how many and their folder; empty when all is undone.
std::string RollbackExtract(ExtractUndoLog& log);

// After a successful run: the journal is marked finished and the old files,
// which are no longer needed, are deleted; the run then writes its done
// line and only then removes the journal (RemoveFinishedJournal), so a run
// that dies at any moment leaves either its done line or a finished
// journal, whose backups whoever finds it deletes. Failures are ignored.
void FinishExtract(ExtractUndoLog& log);
void RemoveFinishedJournal(ExtractUndoLog& log);
void DeleteOverwriteBackups(const ExtractUndoLog& log);
