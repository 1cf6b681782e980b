/*
 * Classifies a selection, builds the classic entries for it and keeps the result in a single cache
 * slot, from which the rows and the root's mode are derived. GetSelectionSnapshot holds
 * SnapshotLock() while it looks into the slot, builds with the lock released and takes it again to
 * store, so a slow content read does not block other callers. When that lock is not initialised,
 * the cache is bypassed. RowTitle alone decides whether a row applies, and ModeOfRows asks it row
 * by row.
 */
#include "shellext/win11_snapshot.h"

#include <optional>

#include "shellext/com_support.h"
#include "shellext/context_menu.h"
#include "shellext/menu_entries.h"
#include "shellext/module_state.h"
#include "shellext/selection_paths.h"
#include "shellext/test_hooks.h"
#include "shellext/win11_titles.h"

namespace qbshell {
namespace {

constexpr std::uint64_t kSnapshotLifeMs = 2000;

struct W11CommandRow {
  const wchar_t* verb;
  int kind;  // 0 all archives, 1 not all archives, 2 not all and sniffed, 3 always
};
// A row is its index here, so kCompressRow must stay the index of qbzQ, 4. Rows 1 and 5 share a
// verb, as do 3 and 6, but their kinds exclude each other: one needs all archives, the other not
// all.
const W11CommandRow kRows[kW11RowCount] = {{L"qbzM", 3}, {L"qbzE", 0}, {L"qbzX", 0}, {L"qbzB", 0},
                                           {L"qbzQ", 1}, {L"qbzE", 2}, {L"qbzB", 2}};

// Guarded by SnapshotLock(); freed by static teardown.
SelectionSnapshot g_cachedSnapshot;
bool g_haveCachedSnapshot = false;

}  // namespace

const wchar_t* RowVerb(int row) { return row >= 0 && row < kW11RowCount ? kRows[row].verb : nullptr; }

bool BuildSelectionSnapshot(const std::vector<std::wstring>& paths, SnapshotBuild build, SelectionSnapshot& snapshot,
                            const Selection* earlier) {
  snapshot = SelectionSnapshot();
  // Taken before classification, so the time spent reading counts towards the age: after a read of
  // 500 ms, 1500 ms of reuse are left.
  snapshot.tick = HookedTickCount();
  // Classified through a menu object of its own, as the classic menu does.
  QBZipMenu* menu = QBZipMenu::Create();
  if (menu == nullptr) return false;
  ComPtr<QBZipMenu> owned = ComPtr<QBZipMenu>::Adopt(menu);
  Selection& selection = menu->CurrentSelection();
  selection.paths = paths;
  ClassifySelection(selection, build == SnapshotBuild::ReadContent ? ContentAccess::Read : ContentAccess::NameOnly);
  if (selection.content == ContentState::Unread && earlier != nullptr && earlier->content != ContentState::Unread) {
    selection.sniffedArchive = earlier->sniffedArchive;
    selection.content = earlier->content;
  }
  for (MenuItem& item : BuildMenuItems(selection)) {
    snapshot.titles.push_back(std::move(item.title));
    snapshot.verbs.emplace_back(item.verbW);
  }
  if (!selection.allArchives) snapshot.defaultName = DefaultArchiveName(selection);
  snapshot.selection = selection;
  return true;
}

SnapshotLookup GetSelectionSnapshot(IShellItemArray* items, SnapshotBuild build, SelectionSnapshot& snapshot) {
  std::vector<std::wstring> paths;
  if (!PathsFromShellItems(items, paths)) return SnapshotLookup::None;
  // What the content said when it was last read for this very selection: a
  // name-only rebuild keeps it, so the rows shown once stay the same after
  // the names are recomputed.
  std::optional<Selection> earlier;
  if (SnapshotLock().Initialised()) {
    ModuleLockHeld held(SnapshotLock());
    const Selection& cached = g_cachedSnapshot.selection;
    // Order counts: the same files listed in another order are another selection.
    if (g_haveCachedSnapshot && cached.paths == paths) {
      // A young snapshot with unread content satisfies NameOnly alone: ReadContent rebuilds it
      // with reading, and Nothing gives Pending.
      if (HookedTickCount() - g_cachedSnapshot.tick < kSnapshotLifeMs &&
          (build == SnapshotBuild::NameOnly || cached.content != ContentState::Unread)) {
        snapshot = g_cachedSnapshot;
        return SnapshotLookup::Ready;
      }
      // Even an expired snapshot passes on its content result; age invalidates only the names.
      if (cached.content != ContentState::Unread) earlier = cached;
    }
  }
  if (build == SnapshotBuild::Nothing) return SnapshotLookup::Pending;
  SelectionSnapshot built;
  if (!BuildSelectionSnapshot(paths, build, built, earlier ? &*earlier : nullptr)) return SnapshotLookup::None;
  if (SnapshotLock().Initialised()) {
    ModuleLockHeld held(SnapshotLock());
    g_cachedSnapshot = built;
    g_haveCachedSnapshot = true;
  }
  snapshot = std::move(built);
  return SnapshotLookup::Ready;
}

bool RowTitle(const SelectionSnapshot& snapshot, int row, std::wstring* title) {
  if (row < 0 || row >= kW11RowCount) return false;
  const W11CommandRow& command = kRows[row];
  switch (command.kind) {
    case 0:
      if (!snapshot.selection.allArchives) return false;
      break;
    case 1:
      if (snapshot.selection.allArchives) return false;
      break;
    case 2:
      if (snapshot.selection.allArchives || !snapshot.selection.sniffedArchive) return false;
      break;
    default:
      break;
  }
  if (snapshot.verbs.empty()) return false;
  std::size_t match = snapshot.verbs.size();
  for (std::size_t i = 0; i < snapshot.verbs.size(); ++i) {
    if (!EqualNoCase(snapshot.verbs[i].c_str(), command.verb)) continue;
    match = i;
    if (command.kind != 2) break;  // the sniffed rows take the last match
  }
  if (match == snapshot.verbs.size() || match >= snapshot.titles.size()) return false;
  if (title == nullptr) return true;
  *title = StripAccelerators(snapshot.titles[match]);
  if (EqualNoCase(command.verb, L"qbzQ") && !snapshot.defaultName.empty()) *title = CompressTitle(snapshot.defaultName);
  return true;
}

int ModeOfRows(const SelectionSnapshot& snapshot) {
  bool compressApplies = false;
  for (int row = 0; row < kW11RowCount; ++row) {
    if (!RowTitle(snapshot, row, nullptr)) continue;
    // Any row but compress settles it: for disk.img row 0 applies and 1 is returned at once, while
    // a text file reaches the end with only row 4.
    if (row != kCompressRow) return 1;
    compressApplies = true;
  }
  return compressApplies ? 2 : 0;
}

int ModeOfCachedSnapshot() {
  if (!SnapshotLock().Initialised()) return -1;
  ModuleLockHeld held(SnapshotLock());
  // The age is not checked, so a snapshot older than 2000 ms still gives its mode.
  return g_haveCachedSnapshot ? ModeOfRows(g_cachedSnapshot) : -1;
}

}  // namespace qbshell
