// The menu data of one Windows 11 selection, computed once and reused for
// 2000 ms by the many calls Explorer makes for one menu, and the fixed table
// of the seven rows the command offers.
#pragma once

#include <windows.h>
#include <shobjidl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "shellext/menu_entries.h"

namespace qbshell {

struct SelectionSnapshot {
  Selection selection;               // the file-system paths it was built for, classified
  std::vector<std::wstring> titles;  // classic entry titles, menu order
  std::vector<std::wstring> verbs;   // their wide verbs
  std::wstring defaultName;          // empty when all are archives
  std::uint64_t tick = 0;            // GetTickCount64 (HookedTickCount) when building began
};

// How far a lookup may go when the cache does not hold the selection:
// reading a file's first bytes can wait for a download or the network, so
// only a caller that may be slow reads content; the others classify by name,
// or (Nothing) take only a finished snapshot from the cache.
enum class SnapshotBuild { ReadContent, NameOnly, Nothing };

enum class SnapshotLookup {
  Ready,    // the snapshot was filled
  None,     // an item has no file-system path (or memory ran out)
  Pending,  // only slow work could tell; ask again when it is allowed
};

constexpr int kW11RowCount = 7;
constexpr int kCompressRow = 4;

// The verb of a row 0 to 6, null for any other row.
const wchar_t* RowVerb(int row);

// The snapshot of the items' selection: from the cache when it is the same
// selection, younger than 2000 ms and, unless `build` is NameOnly, with its
// content not left unread; otherwise built as `build` allows.
SnapshotLookup GetSelectionSnapshot(IShellItemArray* items, SnapshotBuild build, SelectionSnapshot& snapshot);

// Builds the snapshot of `paths` without the cache (`build` is ReadContent
// or NameOnly). A name-only build that leaves the content unread takes what
// `earlier`, when given, knew of it: an earlier classification of the same
// selection whose content was not left unread.
bool BuildSelectionSnapshot(const std::vector<std::wstring>& paths, SnapshotBuild build, SelectionSnapshot& snapshot,
                            const Selection* earlier = nullptr);

// Whether `row` applies to the snapshot, and its title when asked. Rows
// outside 0 to 6 never apply.
bool RowTitle(const SelectionSnapshot& snapshot, int row, std::wstring* title);

// 1 when a row other than the compress row applies, 2 when only the
// compress row applies, 0 when none does.
int ModeOfRows(const SelectionSnapshot& snapshot);

// The mode of the cached snapshot (-1 when there is none).
int ModeOfCachedSnapshot();

}  // namespace qbshell
