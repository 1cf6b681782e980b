// Playing back the engine's extraction journal after a run that did not
// finish (killed, crashed, cancelled): the engine makes its journal in the
// destination before the first entry, announces its name
// ({"op":"info","msg":"extract journal=.qb-undo-<pid>[-<n>]"}), writes it
// as it goes (engine/extract_journal.h has the format) and removes it when
// it ends on its own; one that is left names what the run made, and this
// takes it back the way the engine's own rollback does, from the last
// record to the first. Only the journal the run's own engine announced is
// read: any other file of such a name is no record of this run.
//
// The journal is only believed where it cannot do harm: a name is taken
// only below the destination (no "..", no "." or empty part, nothing
// absolute, no drive or stream colon, on Windows no part the system would
// shorten to another name), never through a link, a backup only under the
// engine's own name for it, a folder only when it is empty, and a file only
// while it is the very file the run made there (its identity record).
#pragma once

#include "desktop/jobs/own_paths.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qbzip {

struct JournalStep {
  enum class Kind {
    RemoveFile,     // "C": a file or link was made at `name`
    RemoveFolder,   // "F": a folder was made at `name`
    RemoveParents,  // "P": the `number` innermost folders above `name` were made
    PutBack,        // "M": the file at `name` went to "<name>.qb-bak-<pid>-<number>"
    Identity,       // "I": the file or link at `name` was made as `identity`
    Finished,       // "E": every entry was written (no name)
  };
  Kind kind = Kind::RemoveFile;
  std::int64_t number = 0;
  std::vector<std::wstring> parts;  // the name's parts, below the destination
  // PutBack: the name as the user's file was spelled on disk (its folders
  // and itself), where its backup goes back; the name itself when the
  // record gives none.
  std::vector<std::wstring> spelling;
  OwnFileIdentity identity;  // Identity
};

// The records of a journal in the order written; a record that is cut
// short or malformed ends the list, one whose name is unsafe is left out.
// Empty when the bytes are no journal.
std::vector<JournalStep> ParseExtractJournal(std::string_view bytes);

// The announced name, when it has a form the engine `processId` gives its
// journal (".qb-undo-<pid>" or ".qb-undo-<pid>-<n>"); empty otherwise.
std::wstring AnnouncedJournalName(std::string_view announced, std::uint32_t processId);

// What a playback came to.
struct ExtractPlayback {
  // The journal says the run wrote everything: its backups were deleted
  // instead of taken back.
  bool finished = false;
  // Backups that stay under their backup name, since another file now has
  // the name they would go back to (or the move back failed): full paths.
  std::vector<std::wstring> keptBackups;
};

// Plays back the journal `announced` (the name the engine `processId`
// announced, AnnouncedJournalName) in `destination` and removes it: a
// finished journal has the old files it moved aside deleted, any other has
// what the run made taken back, each backup moved back only while its
// name is free; then the folders of `madeFolders` (the destination and
// those above it that did not exist before the run, innermost first) that
// are left empty are removed, unless the run finished. Without a journal
// only those folders are looked at. Other failures are passed over.
ExtractPlayback UndoUnfinishedExtract(const std::wstring& destination, std::string_view announced,
                                      std::uint32_t processId, const std::vector<std::wstring>& madeFolders);

// After the engine's done line: the journal `announced`, when it is still
// there and says the run finished (the engine was ended before it removed
// it), has the backups it names deleted and is removed. Any other file of
// its name stays.
void RemoveFinishedJournal(const std::wstring& destination, std::string_view announced, std::uint32_t processId);

}  // namespace qbzip
