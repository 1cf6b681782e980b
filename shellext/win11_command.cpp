/*
 * Answers Explorer's calls for one context-menu command, deciding per selection whether it is
 * hidden, a submenu or a direct compress entry. The root's GetTitle, GetState and Invoke work out
 * that mode from the program path and the shared selection snapshot and store it in mode_;
 * GetFlags and EnumSubCommands receive no selection and rely on what was stored or cached. The
 * enumerator hands out row objects without looking at the selection, and each row later shows or
 * hides itself from the same snapshot. Invoking a row copies the snapshot's selection into a menu
 * object, from which ExecuteVerb builds and launches the command line.
 */
#include "shellext/win11_command.h"

#include <string>
#include <vector>

#include "catalogue/translator.h"
#include "shellext/context_menu.h"
#include "shellext/desktop_launch.h"
#include "shellext/menu_entries.h"
#include "shellext/selection_paths.h"
#include "shellext/win11_snapshot.h"

namespace qbshell {

const CLSID kWin11CommandClassId = {0xD4A7B913, 0x2E5C, 0x4B8A, {0x9F, 0x31, 0xC6, 0xE2, 0x05, 0x7B, 0x8D, 0x2A}};

namespace {

// Runs the classic entry with `verb` for the menu's selection through the
// desktop window.
HRESULT ExecuteVerb(QBZipMenu& menu, const wchar_t* verb) {
  const Selection& selection = menu.CurrentSelection();
  // `chosen` points into this vector, so the vector must stay unchanged until the launch arguments
  // are built.
  std::vector<MenuItem> items = BuildMenuItems(selection);
  const MenuItem* chosen = nullptr;
  for (const MenuItem& item : items) {
    if (EqualNoCase(item.verbW, verb)) {
      chosen = &item;
      break;
    }
  }
  if (chosen == nullptr) return E_INVALIDARG;
  std::wstring program = FindDesktopProgram();
  if (program.empty()) {
    ShowMessage(Translate(L"Quorbit Zip 실행 파일 경로를 찾을 수 없습니다. Quorbit Zip을 한 번 실행해 주세요."),
                MB_ICONWARNING);
    return E_FAIL;
  }
  std::wstring line = BuildCommandLine(program, chosen->switchArg, selection.paths);
  // The selection goes into one command line as a whole, so its length is checked before the
  // launch; a selection that does not fit is refused entirely rather than shortened or split.
  if (!FitsCommandLine(line)) {
    ShowMessage(Translate(L"고르신 항목이 너무 많아 한 창에 담을 수 없습니다.\n위 폴더째 고르시거나, 몇 번에 나누어 골라 주십시오."),
                MB_ICONWARNING);
    return kCommandLineTooLong;
  }
  return LaunchDesktopProgram(program, line, selection.paths, LaunchRoute::DesktopShell);
}

}  // namespace

// ---- QBZipW11 (the top-level command) ----

QBZipW11* QBZipW11::Create() { return new (std::nothrow) QBZipW11(); }

// No program leaves the mode at 0 without touching the selection, and a selection without
// file-system paths gives 0 too. Pending leaves mode_ as it was; it can occur only with
// SnapshotBuild::Nothing, which is why GetTitle and Invoke ignore the result.
bool QBZipW11::ComputeRootMode(IShellItemArray* items, SnapshotBuild build, int& mode) {
  mode = 0;
  if (!FindDesktopProgram().empty()) {
    SelectionSnapshot snapshot;
    SnapshotLookup found = GetSelectionSnapshot(items, build, snapshot);
    if (found == SnapshotLookup::Pending) return false;
    if (found == SnapshotLookup::Ready) mode = ModeOfRows(snapshot);
  }
  mode_.exchange(mode);
  return true;
}

HRESULT QBZipW11::GetTitle(IShellItemArray* items, LPWSTR* title) {
  if (title == nullptr) return E_POINTER;
  *title = nullptr;
  return Guarded(E_FAIL, [&] {
    int mode = 0;
    ComputeRootMode(items, SnapshotBuild::NameOnly, mode);
    if (mode != 2) return CoTaskCopy(L"Quorbit Zip", title);
    SelectionSnapshot snapshot;
    std::wstring text;
    if (GetSelectionSnapshot(items, SnapshotBuild::NameOnly, snapshot) != SnapshotLookup::Ready ||
        !RowTitle(snapshot, kCompressRow, &text))
      return E_FAIL;
    return CoTaskCopy(text, title);
  });
}

HRESULT QBZipW11::GetIcon(IShellItemArray*, LPWSTR* icon) {
  if (icon == nullptr) return E_POINTER;
  *icon = nullptr;
  return Guarded(E_FAIL, [&] {
    std::wstring program = FindDesktopProgram();
    if (program.empty()) return E_FAIL;
    return CoTaskCopy(program + L",0", icon);  // the program's first icon
  });
}

HRESULT QBZipW11::GetToolTip(IShellItemArray*, LPWSTR* tip) {
  if (tip != nullptr) *tip = nullptr;
  return E_NOTIMPL;
}

HRESULT QBZipW11::GetCanonicalName(GUID* name) {
  if (name == nullptr) return E_POINTER;
  *name = kWin11CommandClassId;
  return S_OK;
}

HRESULT QBZipW11::GetState(IShellItemArray* items, BOOL slowAllowed, EXPCMDSTATE* state) {
  if (state == nullptr) return E_POINTER;
  *state = ECS_HIDDEN;
  // Exceptions must not cross the COM boundary; here they become a hidden command with S_OK, not
  // an error code.
  try {
    int mode = 0;
    // When slow work is not allowed, only the cache may answer. E_PENDING then tells Explorer to
    // ask again later with slow work allowed.
    if (!ComputeRootMode(items, slowAllowed ? SnapshotBuild::ReadContent : SnapshotBuild::Nothing, mode))
      return E_PENDING;
    if (mode != 0) *state = ECS_ENABLED;
  } catch (...) {
    *state = ECS_HIDDEN;
  }
  return S_OK;
}

HRESULT QBZipW11::Invoke(IShellItemArray* items, IBindCtx* context) {
  return Guarded(E_FAIL, [&] {
    int mode = 0;
    ComputeRootMode(items, SnapshotBuild::NameOnly, mode);
    if (mode != 2) return E_NOTIMPL;
    // The direct command and the submenu row share one path: a temporary child for the compress
    // row checks the selection again and launches.
    QBZipW11Child* child = QBZipW11Child::Create(kCompressRow);
    if (child == nullptr) return E_OUTOFMEMORY;
    ComPtr<QBZipW11Child> owned = ComPtr<QBZipW11Child>::Adopt(child);
    return child->Invoke(items, context);
  });
}

HRESULT QBZipW11::GetFlags(EXPCMDFLAGS* flags) {
  if (flags == nullptr) return E_POINTER;
  return Guarded(E_FAIL, [&] {
    int mode = mode_.load();
    // This call carries no selection, so an uncomputed mode is taken from whatever snapshot is
    // cached. If that gives -1 too, the root reports a submenu, as it does for modes 0 and 1.
    if (mode == -1) mode = ModeOfCachedSnapshot();
    *flags = mode == 2 ? ECF_DEFAULT : ECF_HASSUBCOMMANDS;
    return S_OK;
  });
}

HRESULT QBZipW11::EnumSubCommands(IEnumExplorerCommand** commands) {
  if (commands == nullptr) return E_POINTER;
  *commands = nullptr;
  // A mode not yet computed (-1) counts as a submenu here; the enumerator needs no selection,
  // because rows that do not apply hide themselves in GetState.
  if (mode_.load() == 2) return E_NOTIMPL;
  QBZipW11Enum* enumerator = QBZipW11Enum::Create();
  if (enumerator == nullptr) return E_OUTOFMEMORY;
  *commands = enumerator;
  return S_OK;
}

// ---- QBZipW11Child (one row of the submenu) ----

QBZipW11Child* QBZipW11Child::Create(int row) { return new (std::nothrow) QBZipW11Child(row); }

HRESULT QBZipW11Child::GetTitle(IShellItemArray* items, LPWSTR* title) {
  if (title == nullptr) return E_POINTER;
  *title = nullptr;
  return Guarded(E_FAIL, [&] {
    SelectionSnapshot snapshot;
    std::wstring text;
    if (GetSelectionSnapshot(items, SnapshotBuild::NameOnly, snapshot) != SnapshotLookup::Ready ||
        !RowTitle(snapshot, rowId_, &text))
      return E_FAIL;
    return CoTaskCopy(text, title);
  });
}

HRESULT QBZipW11Child::GetIcon(IShellItemArray*, LPWSTR* icon) {
  if (icon != nullptr) *icon = nullptr;
  return E_NOTIMPL;
}

HRESULT QBZipW11Child::GetToolTip(IShellItemArray*, LPWSTR* tip) {
  if (tip != nullptr) *tip = nullptr;
  return E_NOTIMPL;
}

HRESULT QBZipW11Child::GetCanonicalName(GUID* name) {
  if (name != nullptr) *name = GUID{};
  return E_NOTIMPL;
}

HRESULT QBZipW11Child::GetState(IShellItemArray* items, BOOL slowAllowed, EXPCMDSTATE* state) {
  if (state == nullptr) return E_POINTER;
  *state = ECS_HIDDEN;
  try {
    SelectionSnapshot snapshot;
    SnapshotLookup found =
        GetSelectionSnapshot(items, slowAllowed ? SnapshotBuild::ReadContent : SnapshotBuild::Nothing, snapshot);
    if (found == SnapshotLookup::Pending) return E_PENDING;
    if (found == SnapshotLookup::Ready && RowTitle(snapshot, rowId_, nullptr)) *state = ECS_ENABLED;
  } catch (...) {
    *state = ECS_HIDDEN;
  }
  return S_OK;
}

HRESULT QBZipW11Child::Invoke(IShellItemArray* items, IBindCtx*) {
  return Guarded(E_FAIL, [&] {
    std::vector<std::wstring> paths;
    if (!PathsFromShellItems(items, paths)) return E_INVALIDARG;
    QBZipMenu* menu = QBZipMenu::Create();
    if (menu == nullptr) return E_OUTOFMEMORY;
    ComPtr<QBZipMenu> owned = ComPtr<QBZipMenu>::Adopt(menu);
    // The selection as the rows were shown for it: the snapshot's
    // classification, which reads no content here.
    SelectionSnapshot snapshot;
    // A row can be invoked although it is hidden, so whether it applies is checked again; this
    // also makes sure rowId_ is in range and RowVerb below does not return null.
    if (GetSelectionSnapshot(items, SnapshotBuild::NameOnly, snapshot) != SnapshotLookup::Ready ||
        !RowTitle(snapshot, rowId_, nullptr))
      return E_INVALIDARG;
    menu->CurrentSelection() = snapshot.selection;
    return ExecuteVerb(*menu, RowVerb(rowId_));
  });
}

HRESULT QBZipW11Child::GetFlags(EXPCMDFLAGS* flags) {
  if (flags == nullptr) return E_POINTER;
  *flags = ECF_DEFAULT;
  return S_OK;
}

HRESULT QBZipW11Child::EnumSubCommands(IEnumExplorerCommand** commands) {
  if (commands != nullptr) *commands = nullptr;
  return E_NOTIMPL;
}

// ---- QBZipW11Enum (hands out the seven rows) ----

QBZipW11Enum* QBZipW11Enum::Create() { return new (std::nothrow) QBZipW11Enum(); }

HRESULT QBZipW11Enum::Next(ULONG count, IExplorerCommand** commands, ULONG* fetched) {
  if (fetched != nullptr) *fetched = 0;
  if (count == 0) return S_OK;  // nothing asked for: the array is not touched
  if (commands == nullptr) return E_POINTER;
  ULONG handed = 0;
  while (handed < count && position_ < kW11RowCount) {
    QBZipW11Child* child = QBZipW11Child::Create(position_);
    // Running out of memory ends the loop with the rows made so far, and position_ has not passed
    // the row that failed, so a later Next starts with it.
    if (child == nullptr) break;
    commands[handed++] = child;
    ++position_;
  }
  if (fetched != nullptr) *fetched = handed;
  return handed == count ? S_OK : S_FALSE;
}

HRESULT QBZipW11Enum::Skip(ULONG count) {
  // The position stays within 0 to 7 whatever the count.
  ULONG left = static_cast<ULONG>(kW11RowCount - position_);
  // Compared before adding, so a huge count cannot overflow: at position 3, 4 rows are left, and
  // 0xFFFFFFFF puts the position at 7.
  if (count > left) {
    position_ = kW11RowCount;
    return S_FALSE;
  }
  position_ += static_cast<int>(count);
  return S_OK;
}

HRESULT QBZipW11Enum::Reset() {
  position_ = 0;
  return S_OK;
}

HRESULT QBZipW11Enum::Clone(IEnumExplorerCommand** copy) {
  if (copy != nullptr) *copy = nullptr;
  return E_NOTIMPL;
}

}  // namespace qbshell
