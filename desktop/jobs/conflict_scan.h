// Which targets of an extraction would land on files that exist already.
#pragma once

#include <string>
#include <vector>

#include "desktop/jobs/conflict_plan.h"

namespace qbzip {

// Full paths are formed in a buffer of this many characters (terminator
// included); a path whose full form does not fit is not scanned.
inline constexpr unsigned kConflictPathLimit = 1040;

// The hits among `targets` (entry paths below `destination`, "/" or "\"
// separated) in their order: a target counts when the file the engine would
// write for it (its on-disk name, the engine's rule for names Windows cannot
// hold) exists as a file inside the destination. Folder entries, names that
// climb out of the destination, folders standing where a file would land,
// paths that cannot be made full or are too long never count; the engine
// then decides on its own (numbered names without --overwrite).
std::vector<ConflictHit> ScanConflicts(const std::wstring& destination, const std::vector<std::wstring>& targets);

}  // namespace qbzip
