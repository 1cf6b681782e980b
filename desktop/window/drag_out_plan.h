// What a drag-out extracts and hands over, worked out before anything runs:
// the engine runs that extract the dragged entries into the drag's temporary
// folder, the progress line of each event, the file the dump hook writes and
// the tree-drag hook's folder. Nothing here touches a window or the disk.
#pragma once

#include <string>
#include <vector>

#include "desktop/jobs/arc_event.h"

namespace qbzip {

// True when `entries` holds every name of `entryNames` (and there is one).
bool CoversWholeArchive(const std::vector<std::wstring>& entries, const std::vector<std::wstring>& entryNames);

// The engine's argument vectors for extracting `entries` into `folder`, run
// one after the other into that folder: one run without "--only" when the
// entries are the whole archive, otherwise one "--only" per entry, split
// into runs that each fit on one command line of `enginePath`.
std::vector<std::vector<std::wstring>> DragExtractRuns(const std::wstring& enginePath, const std::wstring& archive,
                                                       const std::wstring& folder, const std::wstring& password,
                                                       const std::vector<std::wstring>& entries,
                                                       const std::vector<std::wstring>& entryNames);

// The progress window's line for one event of an extraction into `folder`:
// "꺼내는 중…" with the file of a progress line (the part below `folder`,
// since the temporary folder means nothing to the user) or the name of an
// entry line; empty for every other event, which leaves the line as it is.
std::wstring DragProgressLine(const ArcEvent& event, const std::wstring& folder);

// What the dump hook writes: every path followed by CR LF, in UTF-8 without
// a byte-order mark.
std::string DragDumpText(const std::vector<std::wstring>& paths);

// The folder path a value of the tree-drag hook names: "<root>" is the
// archive's top level (the empty path); any other value is the path itself.
std::wstring TreeDragFolder(const std::wstring& value);

// The folder paths from the top level down to `folderPath`, one per level:
// "a/b/c" gives "a", "a/b", "a/b/c". Empty components are skipped.
std::vector<std::wstring> FolderPathChain(const std::wstring& folderPath);

}  // namespace qbzip
