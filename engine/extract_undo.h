// What one extraction run changed on disk, kept so that a failed run can be
// taken back. Paths are UTF-8.
//
// The changes are kept in one list in the order they happened (files and
// folders created, files moved aside under --overwrite) and undone from the
// last to the first, so every step is undone on the disk as that step left
// it; a name written twice in one run comes back to the user's own file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct ExtractChange {
  enum class Kind { Created, CreatedFolders, MovedAside };
  Kind kind = Kind::Created;
  std::string path;     // the path written (Created), below the folders (CreatedFolders) or replaced (MovedAside)
  bool folder = false;  // Created: the path is a folder made by this run
  std::string backup;   // MovedAside: where the old file now lies
  // CreatedFolders: where each folder made ends in `path`, outermost first;
  // one record per entry however deep it lies.
  std::vector<std::size_t> folder_ends;
};

struct ExtractUndoLog {
  std::vector<ExtractChange> changes;
};

// A file whose header the disk writer accepted, or a folder that did not
// exist before this run.
void NoteCreated(ExtractUndoLog& log, const std::string& path, bool folder);
// Folders made on the way to `path`, each given by where it ends in it.
void NoteCreatedFolders(ExtractUndoLog& log, const std::string& path, const std::vector<std::size_t>& folder_ends);
// An existing file that --overwrite moved to `backup` before writing `target`.
void NoteMovedAside(ExtractUndoLog& log, const std::string& target, const std::string& backup);

// Undoes the run from its last change back: created files are removed,
// created folders are removed when nothing is left in them, and every
// moved-aside file goes back to its name. Nothing that existed before the run
// is removed. Failures are passed over.
void RollbackExtract(const ExtractUndoLog& log);

// After a successful run: the old files are no longer needed. Failures are
// ignored.
void DeleteOverwriteBackups(const ExtractUndoLog& log);
