// An extraction's record of what it changes below its destination, kept in a
// file in the destination while the run lasts: a run that is killed or
// crashes cannot take its writes back, and the desktop program plays this
// record back instead (desktop/jobs/extract_journal.h reads it). The run
// removes it when it succeeds and when it has taken its writes back itself.
//
// An interruption (Ctrl+C) deletes the journal with the engine's other
// temporaries and leaves what was extracted, as before.
//
// The file is made before the first entry is looked at, exclusively, under
// the first free name of "<destination>/.qb-undo-<pid>", ".qb-undo-<pid>-2",
// ".qb-undo-<pid>-3" ..., and announced on a flushed info line
// ("extract journal=<name>"): a file that stood under such a name before is
// never the run's own, and only the announced one is played back. It begins
// with the line "QBUNDO1" and holds one record per change, each written
// before the change is made, so that whatever the process leaves is covered:
//   "C <len> <name>\n"       a file or link is made at <name>
//   "F <len> <name>\n"       a folder is made at <name>
//   "P <k> <len> <name>\n"   the k innermost folders above <name> are made on the way to it
//   "M <n> <len> <name> <len2> <spelling>\n"
//                            the file at <name> is moved to "<name>.qb-bak-<pid>-<n>";
//                            <spelling> is its name as the disk spelled it
//                            (its folders and itself), which a put-back takes
//                            only while it is free (natively <name> itself)
// and, once a file or link is made, the identity it was made with (the last
// such record of a name counts), without which the file is not removed:
//   "I <volume> <file> <created> <written> <len> <name>\n"
//                            volume and file of os::FileIdentity; natively the
//                            birth time in ns and 0, on Windows the creation
//                            and last-write times once the run set them
// and, when every entry is written and before the moved-aside files are
// deleted, the run's end:
//   "E\n"
// Every file and link is made first under a part name of the run's own,
// "<name>.qb-part-<pid>-<n>" ("C" and "I" of it), written and given its
// times, and then, after "C" and "I" of its final name, moved there without
// replacing: no file of the run ever stands at a name without its record.
// When the run ends on its own it writes "E", deletes the moved-aside files,
// writes its done line and only then removes the journal.
// <name> is below the destination, "/"-separated, and <len> is its length in
// bytes (a name may hold any byte). The records end at the first zero byte
// or at the end of the file. The destination's own missing folders
// are not recorded: they are made before the journal, and the desktop knows
// them itself.
#pragma once

#include "engine/os/entry_output.h"
#include "engine/os/file_identity.h"
#include "engine/os/journal_file.h"

#include <cstdint>
#include <string>

class ExtractJournal {
 public:
  // Creates the journal in the existing folder `utf8_dest` (as the run
  // writes its paths) and announces it. False when no journal could be made
  // (FailureMessage says why): the run must then write nothing.
  bool Open(const std::string& utf8_dest);

  // The name of `path` below the destination; false for the destination
  // itself, anything not below it (such changes are not recorded) and
  // before Open.
  bool NameBelow(const std::string& path, std::string& name) const;

  // Appends a record of `kind` ('C', 'F' or 'P') with its number (P only)
  // for `name`. `offset` is where the record begins. False when it could
  // not be written: the change must then not be made.
  bool Append(char kind, std::int64_t number, const std::string& name, std::uint64_t& offset);
  // The "M" record of the file at `name`, spelled `spelling` on disk.
  bool AppendMovedAside(std::int64_t number, const std::string& name, const std::string& spelling,
                        std::uint64_t& offset);
  // The identity and stamp of what the run made at `name`.
  bool AppendIdentity(const std::string& name, const os::FileIdentity& identity, const os::FileStamp& stamp);
  // The last record: every entry is written.
  bool AppendFinished();

  // Forgets the records from `offset` on (their changes were taken back).
  void CutTo(std::uint64_t offset);
  // Removes the file (the run's changes are final, or all taken back).
  // False when it could not be deleted.
  bool Remove();

  // Whether `path` leads to the journal, by whatever name.
  bool IsAt(const std::string& path) const;
  // Whether the file of `identity` is the journal.
  bool Is(const os::FileIdentity& identity) const { return identified_ && identity == identity_; }

  const std::string& Path() const { return path_; }
  const std::string& Destination() const { return dest_; }
  bool Failed() const { return failed_; }
  // The translated reason when Open or an append failed.
  std::string FailureMessage() const;

 private:
  bool Store(const std::string& record, std::uint64_t* offset);

  std::string dest_;
  std::string prefix_;  // what every path below the destination begins with
  std::string path_;
  os::FileIdentity identity_;
  bool identified_ = false;
  os::JournalFile file_;
  std::uint64_t size_ = 0;
  bool failed_ = false;
  bool registered_ = false;  // with the interrupt's rollback
  os::ErrorCode error_ = 0;
};
