// An extraction's record of what it changes below its destination, kept in a
// file in the destination while the run lasts: a run that is killed or
// crashes cannot take its writes back, and the desktop program plays this
// record back instead (desktop/jobs/extract_journal.h reads it). The run
// removes it when it succeeds and when it has taken its writes back itself.
//
// An interruption (Ctrl+C) deletes the journal with the engine's other
// temporaries and leaves what was extracted, as before.
//
// The file is "<destination>/.qb-undo-<pid>". It begins with the line
// "QBUNDO1" and holds one record per change, each written before the change
// is made, so that whatever the process leaves is covered:
//   "C <len> <name>\n"       a file or link is made at <name>
//   "F <len> <name>\n"       a folder is made at <name>
//   "P <k> <len> <name>\n"   the k innermost folders above <name> are made on the way to it
//   "M <n> <len> <name>\n"   the file at <name> is moved to "<name>.qb-bak-<pid>-<n>"
// <name> is below the destination, "/"-separated, and <len> is its length in
// bytes (a name may hold any byte). The records end at the first zero byte
// or at the end of the file. The destination's own missing folders
// are not recorded: they are above the record, and the desktop knows them
// itself.
#pragma once

#include "engine/os/journal_file.h"

#include <cstdint>
#include <string>

class ExtractJournal {
 public:
  // The folder the run extracts into (as it writes its paths). Nothing is
  // created until the first record.
  void SetDestination(const std::string& utf8_dest);

  // The name of `path` below the destination; false for the destination
  // itself and anything not below it (such changes are not recorded).
  bool NameBelow(const std::string& path, std::string& name) const;

  // Appends a record of `kind` ('C', 'F', 'P' or 'M') with its number (P and
  // M only) for `name`; the file is created with the first. `offset` is
  // where the record begins. False when it could not be written: the change
  // must then not be made.
  bool Append(char kind, std::int64_t number, const std::string& name, std::uint64_t& offset);

  // Forgets the records from `offset` on (their changes were taken back).
  void CutTo(std::uint64_t offset);
  // Removes the file (the run's changes are final, or all taken back).
  void Remove();

  const std::string& Path() const { return path_; }
  bool Failed() const { return failed_; }
  // The translated reason when Append failed.
  std::string FailureMessage() const;

 private:
  std::string dest_;
  std::string prefix_;  // what every path below the destination begins with
  std::string path_;
  os::JournalFile file_;
  std::uint64_t size_ = 0;
  bool failed_ = false;
  bool registered_ = false;  // with the interrupt's rollback
  os::ErrorCode error_ = 0;
};
