// The file rules of the shell-extension registration, apart from the
// registry: the per-user copy's versioned name, which older copies go, and
// the marker step that compares the recorded stamp with this build's.
#pragma once

#include <string>
#include <vector>

#include "desktop/integration/shell_ext_state.h"

namespace qbzip {

// "quorbit-shellext-" + version + ".dll".
std::wstring PerUserCopyName(const std::wstring& version);

// The names (from a "quorbit-shellext-*.dll" listing) that are not the
// current copy's, compared case-insensitively: a copy whose name differs only
// in letter case is the current one and stays.
std::vector<std::wstring> OldCopiesToRemove(const std::vector<std::wstring>& listed, const std::wstring& currentName);

// What the marker step does with the marker's trimmed text.
struct MarkerDecision {
  bool rewrite = false;  // write the stamp as the whole file now
  bool changed = false;  // report the change: the caller records the stamp later
};
// An empty marker, or one of 40 characters (an older build's hash), is
// brought to `stamp` silently; any other text than `stamp` is a change.
MarkerDecision DecideMarker(const std::wstring& trimmedContent, const std::wstring& stamp);

// The marker step on the file: reads it, rewrites it when DecideMarker says
// so, and on a change sets `changed`, `stamp` and `markerPath` in `state`.
void RunMarkerStep(const std::wstring& markerPath, const std::wstring& stamp, ShellExtState& state);

}  // namespace qbzip
