// Playing back the engine's extraction journal after a run that did not
// finish (killed, crashed, cancelled): the engine writes "<destination>/
// .qb-undo-<pid>" as it goes (engine/extract_journal.h has the format) and
// removes it when it ends on its own; one that is left names what the run
// made, and this takes it back the way the engine's own rollback does, from
// the last record to the first.
//
// The journal is only believed where it cannot do harm: a name is taken
// only below the destination (no "..", no "." or empty part, nothing
// absolute, no drive or stream colon, on Windows no part the system would
// shorten to another name), never through a link, a backup only under the
// engine's own name for it, a folder only when it is empty, and what stands
// at a name is removed only as what the record says was made there.
#pragma once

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
  };
  Kind kind = Kind::RemoveFile;
  std::int64_t number = 0;
  std::vector<std::wstring> parts;  // the name's parts, below the destination
};

// The records of a journal in the order written; a record that is cut
// short or malformed ends the list, one whose name is unsafe is left out.
// Empty when the bytes are no journal.
std::vector<JournalStep> ParseExtractJournal(std::string_view bytes);

// ".qb-undo-<pid>".
std::wstring ExtractJournalName(std::uint32_t processId);

// Takes back what the extraction `processId` recorded below `destination`,
// removes its journal, then removes the folders of `madeFolders` (the
// destination and those above it that did not exist before the run,
// innermost first) that are left empty. Without a journal only those
// folders are looked at. Failures are passed over.
void UndoUnfinishedExtract(const std::wstring& destination, std::uint32_t processId,
                           const std::vector<std::wstring>& madeFolders);

}  // namespace qbzip
