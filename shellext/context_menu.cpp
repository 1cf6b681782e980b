/*
 * Offers the context-menu entries for a file selection, starts the desktop program for the chosen
 * one, and accepts file drops. Initialize stores the selection, and QueryContextMenu freezes the
 * entries built from it and the number that reached the menu. InvokeCommand and GetCommandString
 * answer from that frozen list, or from a newly built one when no menu was queried since
 * Initialize. The drop methods share only a flag set by DragEnter.
 */
#include "shellext/context_menu.h"

#include <shellapi.h>

#include <new>

#include "catalogue/translator.h"
#include "shellext/bounded_copy.h"
#include "shellext/com_support.h"
#include "shellext/desktop_launch.h"
#include "shellext/menu_bitmap.h"
#include "shellext/module_state.h"
#include "shellext/selection_paths.h"

namespace qbshell {
namespace {

// A verb is either a string or a command offset stored in the pointer itself, below 0x10000. A
// null verb therefore counts as offset 0, the first entry.
bool IsOffset(const void* verb) { return reinterpret_cast<ULONG_PTR>(verb) < 0x10000; }

constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

template <class Char, class Verb>
std::size_t FindVerb(const std::vector<MenuItem>& items, const Char* verb, Verb verbOf) {
  for (std::size_t i = 0; i < items.size(); ++i)
    if (EqualNoCase(verbOf(items[i]), verb)) return i;
  return kNotFound;
}

}  // namespace

QBZipMenu* QBZipMenu::Create() { return new (std::nothrow) QBZipMenu(); }

QBZipMenu::QBZipMenu() { CountObjectCreated(); }
QBZipMenu::~QBZipMenu() { CountObjectDestroyed(); }

HRESULT QBZipMenu::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  // IUnknown is answered through one fixed base, because COM identity requires the same pointer
  // each time and every base interface has its own.
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IShellExtInit)) {
    *out = static_cast<IShellExtInit*>(this);
  } else if (IsEqualIID(iid, IID_IContextMenu)) {
    *out = static_cast<IContextMenu*>(this);
  } else if (IsEqualIID(iid, IID_IDropTarget)) {
    *out = static_cast<IDropTarget*>(this);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG QBZipMenu::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&refCount_)); }

ULONG QBZipMenu::Release() {
  // The count is kept in a local because the object may be gone by the return.
  LONG left = InterlockedDecrement(&refCount_);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT QBZipMenu::Initialize(PCIDLIST_ABSOLUTE, IDataObject* data, HKEY) {
  // A new selection replaces the old one and the entries frozen for it,
  // also when it fails: a menu without a valid selection starts nothing.
  selection_ = Selection();
  itemsCached_ = false;
  itemCount_ = 0;
  items_.clear();
  HRESULT result = Guarded(E_FAIL, [&] {
    if (data == nullptr) return E_INVALIDARG;
    if (!PathsFromDataObject(data, selection_.paths)) return E_INVALIDARG;
    ClassifySelection(selection_, ContentAccess::Read);
    return S_OK;
  });
  // A failure part way could leave paths that were never classified.
  if (result != S_OK) selection_ = Selection();
  return result;
}

HRESULT QBZipMenu::QueryContextMenu(HMENU menu, UINT, UINT firstId, UINT lastId, UINT flags) {
  try {
    itemCount_ = 0;
    // Set before anything can fail, so an early return or exception leaves an empty frozen list,
    // and later commands are refused instead of answered from a rebuilt one.
    itemsCached_ = true;
    items_.clear();
    if ((flags & CMF_DEFAULTONLY) != 0 || selection_.paths.empty()) return MAKE_HRESULT(SEVERITY_SUCCESS, 0, 0);
    items_ = BuildMenuItems(selection_);
    HBITMAP bitmap = MenuBitmap();
    // Ids 100 to 102 leave room for i = 0, 1 and 2. The loop compares firstId with lastId first,
    // since the unsigned difference would wrap.
    UINT inserted = 0;
    // The entries go to the top of the menu, whatever index Explorer suggests.
    for (UINT i = 0; i < items_.size() && firstId <= lastId && i <= lastId - firstId; ++i) {
      MENUITEMINFOW item{};
      item.cbSize = sizeof item;
      item.fMask = MIIM_ID | MIIM_STRING | (bitmap != nullptr ? MIIM_BITMAP : 0u);
      item.wID = firstId + i;
      item.dwTypeData = items_[i].title.data();
      item.hbmpItem = bitmap;
      // Stopping at the first failure keeps the inserted entries a gapless start of the list, so a
      // command offset is also an index into items_.
      if (!InsertMenuItemW(menu, i, TRUE, &item)) break;
      ++inserted;
    }
    if (inserted > 0) {
      MENUITEMINFOW separator{};
      separator.cbSize = sizeof separator;
      separator.fMask = MIIM_FTYPE;
      separator.fType = MFT_SEPARATOR;
      InsertMenuItemW(menu, inserted, TRUE, &separator);
    }
    itemCount_ = inserted;
    // The code carries the highest offset used plus one, which is the entry count here; the
    // separator has no command and is left out.
    return MAKE_HRESULT(SEVERITY_SUCCESS, 0, inserted);
  } catch (...) {
    return MAKE_HRESULT(SEVERITY_SUCCESS, 0, 0);
  }
}

std::vector<MenuItem> QBZipMenu::AnsweredItems() const {
  return itemsCached_ ? items_ : BuildMenuItems(selection_);
}

HRESULT QBZipMenu::InvokeCommand(CMINVOKECOMMANDINFO* info) {
  return Guarded(E_FAIL, [&] {
    if (info == nullptr) return E_INVALIDARG;
    std::vector<MenuItem> items = AnsweredItems();
    // After a menu query only inserted entries count: with 5 built and 3 inserted, offsets 3 and 4
    // are refused.
    std::size_t limit = itemsCached_ ? itemCount_ : items.size();
    std::size_t index = kNotFound;
    const auto* extended = reinterpret_cast<const CMINVOKECOMMANDINFOEX*>(info);
    // The size is tested before lpVerbW is read, because the shorter structure ends before that
    // field. A wide verb that is an offset falls through to lpVerb.
    if (info->cbSize >= sizeof(CMINVOKECOMMANDINFOEX) && (info->fMask & CMIC_MASK_UNICODE) != 0 &&
        !IsOffset(extended->lpVerbW)) {
      index = FindVerb(items, extended->lpVerbW, [](const MenuItem& item) { return item.verbW; });
    } else if (IsOffset(info->lpVerb)) {
      index = LOWORD(reinterpret_cast<ULONG_PTR>(info->lpVerb));
    } else {
      index = FindVerb(items, info->lpVerb, [](const MenuItem& item) { return item.verb; });
    }
    if (index == kNotFound || index >= limit) return E_INVALIDARG;
    return ExecuteMenuItem(index);
  });
}

HRESULT QBZipMenu::GetCommandString(UINT_PTR offset, UINT type, UINT*, CHAR* buffer, UINT length) {
  return Guarded(E_FAIL, [&]() -> HRESULT {
    std::vector<MenuItem> items = AnsweredItems();
    std::size_t limit = itemsCached_ ? itemCount_ : items.size();
    // Validation comes before the buffer check, as it writes nothing.
    if (type == GCS_VALIDATEA || type == GCS_VALIDATEW) return offset < limit ? S_OK : S_FALSE;
    if (type != GCS_VERBW && type != GCS_VERBA && type != GCS_HELPTEXTW && type != GCS_HELPTEXTA) return E_INVALIDARG;
    if (offset >= limit) return E_INVALIDARG;
    if (buffer == nullptr) return E_INVALIDARG;
    const MenuItem& item = items[offset];
    switch (type) {
      case GCS_VERBW:
        // The length counts characters, not bytes, for wide text too. A cut verb is an error
        // because it would no longer name its entry; cut help text below still succeeds.
        return FAILED(BoundedCopy(reinterpret_cast<wchar_t*>(buffer), length, item.verbW)) ? E_FAIL : S_OK;
      case GCS_VERBA:
        return FAILED(BoundedCopy(buffer, length, item.verb)) ? E_FAIL : S_OK;
      case GCS_HELPTEXTW:
        BoundedCopy(reinterpret_cast<wchar_t*>(buffer), length, L"Quorbit Zip");
        return S_OK;
      default:
        BoundedCopy(buffer, length, "Quorbit Zip");
        return S_OK;
    }
  });
}

HRESULT QBZipMenu::ExecuteMenuItem(std::size_t index) {
  std::vector<MenuItem> items = AnsweredItems();
  // Checks against the whole list; the tighter limit of inserted entries is applied by
  // InvokeCommand.
  if (index >= items.size() || selection_.paths.empty()) return E_INVALIDARG;
  std::wstring program = FindDesktopProgram();
  if (program.empty()) {
    MessageBoxW(nullptr,
                Translate(L"Quorbit Zip 실행 파일 경로를 찾을 수 없습니다. Quorbit Zip을 한 번 실행해 주세요."),
                L"Quorbit Zip", MB_ICONWARNING);
    return E_FAIL;
  }
  std::wstring line = BuildCommandLine(program, items[index].switchArg, selection_.paths);
  // All paths travel on one command line, so a selection that is too long stops here instead of
  // opening in part.
  if (!FitsCommandLine(line)) {
    ShowMessage(Translate(L"고르신 항목이 너무 많아 한 창에 담을 수 없습니다.\n위 폴더째 고르시거나, 몇 번에 나누어 골라 주십시오."),
                MB_ICONWARNING);
    return kCommandLineTooLong;
  }
  return LaunchDesktopProgram(program, line, selection_.paths, LaunchRoute::NewProcess);
}

HRESULT QBZipMenu::DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) {
  return Guarded(E_FAIL, [&] {
    if (effect == nullptr) return E_INVALIDARG;
    // Kept for DragOver, which is given no data object to examine.
    dropAccepted_ = OffersFileDrop(data);
    *effect = dropAccepted_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return S_OK;
  });
}

HRESULT QBZipMenu::DragOver(DWORD, POINTL, DWORD* effect) {
  if (effect == nullptr) return E_INVALIDARG;
  *effect = dropAccepted_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  return S_OK;
}

HRESULT QBZipMenu::DragLeave() {
  dropAccepted_ = false;
  return S_OK;
}

HRESULT QBZipMenu::Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) {
  return Guarded(S_OK, [&] {
    // The dropped data is examined afresh instead of relying on the flag, which is cleared because
    // a drop ends the drag without DragLeave.
    bool accepted = OffersFileDrop(data);
    dropAccepted_ = false;
    DWORD result = DROPEFFECT_NONE;
    // A refused or failed opening still returns S_OK; the effect DROPEFFECT_NONE tells the drag
    // source that nothing was taken.
    if (accepted && SUCCEEDED(OpenFromDataObject(data))) result = DROPEFFECT_COPY;
    if (effect != nullptr) *effect = result;
    return S_OK;
  });
}

}  // namespace qbshell
