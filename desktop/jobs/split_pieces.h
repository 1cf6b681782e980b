// The numbered pieces a split compress writes beside its output:
// "<output>.001" to "<output>.999", as the engine names them. The engine
// refuses to cut while any of them exists and creates each piece only where
// nothing has its name, reporting it ({"op":"info","msg":"split piece=N"})
// before a byte goes in. An engine ended from outside (cancelled, crashed,
// killed) leaves the pieces it had cut so far, under their final names.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "desktop/jobs/arc_event.h"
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

// What one split run's engine said it made, from its event lines.
struct SplitPiecesMade {
  std::vector<int> created;  // piece numbers, as reported
  // Its own error line came: it had taken back its pieces before it.
  bool engineTookThemBack = false;
};
void NoteSplitPiece(const ArcEvent& event, SplitPiecesMade& made);

// After a run that failed or was cancelled: passes each piece the engine
// reported making to `remove`, unless it took them back itself. A file that
// someone else made under a piece name is never among them, and no name is
// asked of the disk.
void RemoveNewSplitPieces(const std::wstring& output, const SplitPiecesMade& made,
                          const std::function<void(const std::wstring&)>& remove);

}  // namespace qbzip
