// The numbered pieces a split compress writes beside its output:
// "<output>.001" to "<output>.999", as the engine names them. The engine
// refuses to cut while any of them exists, and an engine ended from outside
// (cancelled, crashed) leaves the pieces it had written so far, under their
// final names.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "desktop/jobs/archive_naming.h"

namespace qbzip {

inline constexpr int kLastSplitPiece = 999;

// "<output>.%03d".
std::wstring SplitPieceName(const std::wstring& output, int number);

// Whether any piece of `output` exists.
bool AnySplitPieceExists(const std::wstring& output, const PathPredicate& exists);

// The same asked of the system with one directory search (Windows build):
// a name matches as the file system compares names, without letter case.
bool SystemAnySplitPieceExists(const std::wstring& output);

// Whether a piece of `output` exists, as one directory search (Windows
// build) found them when this was called: for NoteSplitPieces and
// RemoveNewSplitPieces, which ask of every piece name.
PathPredicate SystemSplitPiecesNow(const std::wstring& output);

// Which pieces of an output existed before a run.
struct SplitPiecesBefore {
  std::wstring output;
  std::vector<bool> existed;  // by number; index 0 unused
};
SplitPiecesBefore NoteSplitPieces(const std::wstring& output, const PathPredicate& exists);

// Passes every piece that exists now and did not before to `remove`, in
// number order: what a failed or cancelled run made, and nothing else.
void RemoveNewSplitPieces(const SplitPiecesBefore& before, const PathPredicate& exists,
                          const std::function<void(const std::wstring&)>& remove);

}  // namespace qbzip
