/*
 * Derives copy names and marker decisions from plain strings; RunMarkerStep alone touches a file,
 * reading it, asking DecideMarker and then acting on the answer.
 */
#include "desktop/integration/shell_extension_rules.h"

#include "desktop/integration/integration_files.h"
#include "desktop/jobs/archive_recognition.h"
#include "desktop/jobs/utf8.h"

namespace qbzip {

namespace {

// The length of a SHA-1 in hex, which an older generation kept there.
constexpr std::size_t kOldMarkerLength = 40;

}  // namespace

std::wstring PerUserCopyName(const std::wstring& version) { return L"quorbit-shellext-" + version + L".dll"; }

std::vector<std::wstring> OldCopiesToRemove(const std::vector<std::wstring>& listed, const std::wstring& currentName) {
  const std::wstring current = ToLowerCopy(currentName);
  std::vector<std::wstring> old;
  for (const std::wstring& name : listed)
    if (ToLowerCopy(name) != current) old.push_back(name);
  return old;
}

MarkerDecision DecideMarker(const std::wstring& trimmedContent, const std::wstring& stamp) {
  MarkerDecision decision;
  decision.rewrite = trimmedContent.empty() || trimmedContent.size() == kOldMarkerLength;
  // A marker to be rewritten counts as holding the stamp already, so `rewrite` and `changed` are
  // never both true. With stamp "abc", an empty marker gives only `rewrite`, "abd" gives only
  // `changed`, and "abc" gives neither.
  const std::wstring& recorded = decision.rewrite ? stamp : trimmedContent;
  decision.changed = !stamp.empty() && recorded != stamp;
  return decision;
}

void RunMarkerStep(const std::wstring& markerPath, const std::wstring& stamp, ShellExtState& state) {
  const MarkerDecision decision = DecideMarker(TrimLineBlanks(FromUtf8(ReadTextFile(markerPath))), stamp);
  if (decision.rewrite) WriteTextFile(markerPath, ToUtf8(stamp));
  if (!decision.changed) return;
  // The file keeps its old text on a change, so later passes report it again until the caller
  // records the stamp.
  state.changed = true;
  state.stamp = stamp;
  state.markerPath = markerPath;
}

}  // namespace qbzip
