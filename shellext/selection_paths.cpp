#include "shellext/selection_paths.h"

#include <shellapi.h>
#include <shlobj.h>

#include "shellext/com_support.h"

namespace qbshell {
namespace {

FORMATETC FileDropFormat() { return {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

// The storage medium of one GetData call, released on every path.
struct StorageMedium {
  STGMEDIUM medium{};
  ~StorageMedium() { ReleaseStgMedium(&medium); }
};

// Holds GlobalLock for one scope.
class GlobalLockHeld {
 public:
  explicit GlobalLockHeld(HGLOBAL memory) : memory_(memory), bytes_(GlobalLock(memory)) {}
  ~GlobalLockHeld() {
    if (bytes_ != nullptr) GlobalUnlock(memory_);
  }
  GlobalLockHeld(const GlobalLockHeld&) = delete;
  GlobalLockHeld& operator=(const GlobalLockHeld&) = delete;
  const unsigned char* Bytes() const { return static_cast<const unsigned char*>(bytes_); }

 private:
  HGLOBAL memory_;
  void* bytes_;
};

// A drop list that DragQueryFileW can walk without reading past the block:
// the names start inside it and end with two terminators inside it (an
// empty list is the two terminators alone).
bool IsWellFormedDropList(const unsigned char* bytes, SIZE_T size) {
  if (size < sizeof(DROPFILES)) return false;
  const DROPFILES* header = reinterpret_cast<const DROPFILES*>(bytes);
  if (header->pFiles < sizeof(DROPFILES) || header->pFiles >= size) return false;
  const unsigned char* list = bytes + header->pFiles;
  SIZE_T left = size - header->pFiles;
  SIZE_T unit = header->fWide ? sizeof(wchar_t) : 1;
  bool previousWasTerminator = false;
  for (SIZE_T offset = 0; offset + unit <= left; offset += unit) {
    bool terminator = unit == 1 ? list[offset] == 0 : (list[offset] == 0 && list[offset + 1] == 0);
    if (terminator && previousWasTerminator) return true;
    previousWasTerminator = terminator;
  }
  return false;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

bool IsFullPath(const std::wstring& path) {
  if (path.size() >= 3 && path[1] == L':' && IsSeparator(path[2]) &&
      ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')))
    return true;
  return path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);  // UNC or device path
}

std::wstring FullPathOf(const std::wstring& name) {
  if (name.empty() || IsFullPath(name)) return name;
  DWORD length = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (length == 0) return {};
  std::wstring full(length, L'\0');
  DWORD got = GetFullPathNameW(name.c_str(), length, full.data(), nullptr);
  if (got == 0 || got >= length) return {};
  full.resize(got);
  return IsFullPath(full) ? full : std::wstring();
}

bool OffersFileDrop(IDataObject* data) {
  if (data == nullptr) return false;
  FORMATETC format = FileDropFormat();
  return data->QueryGetData(&format) == S_OK;
}

bool PathsFromDataObject(IDataObject* data, std::vector<std::wstring>& paths) {
  paths.clear();
  if (data == nullptr) return false;
  FORMATETC format = FileDropFormat();
  StorageMedium storage;
  if (FAILED(data->GetData(&format, &storage.medium))) return false;
  if (storage.medium.tymed != TYMED_HGLOBAL || storage.medium.hGlobal == nullptr) return false;
  GlobalLockHeld locked(storage.medium.hGlobal);
  if (locked.Bytes() == nullptr || !IsWellFormedDropList(locked.Bytes(), GlobalSize(storage.medium.hGlobal)))
    return false;
  HDROP drop = static_cast<HDROP>(storage.medium.hGlobal);
  UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    UINT length = DragQueryFileW(drop, i, nullptr, 0);
    if (length == 0) continue;
    std::wstring name(static_cast<std::size_t>(length) + 1, L'\0');
    UINT got = DragQueryFileW(drop, i, name.data(), length + 1);
    if (got == 0) continue;
    name.resize(got);
    std::wstring full = FullPathOf(name);
    if (!full.empty()) paths.push_back(std::move(full));
  }
  return !paths.empty();
}

bool PathsFromShellItems(IShellItemArray* items, std::vector<std::wstring>& paths) {
  paths.clear();
  if (items == nullptr) return false;
  DWORD count = 0;
  if (FAILED(items->GetCount(&count))) return false;
  for (DWORD i = 0; i < count; ++i) {
    ComPtr<IShellItem> item;
    if (FAILED(items->GetItemAt(i, item.Put())) || !item) continue;
    wchar_t* name = nullptr;
    if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &name)) && name != nullptr) {
      try {
        std::wstring full = FullPathOf(name);
        if (!full.empty()) paths.push_back(std::move(full));
      } catch (...) {
        CoTaskMemFree(name);
        throw;
      }
      CoTaskMemFree(name);
    }
  }
  return !paths.empty() && paths.size() == count;
}

}  // namespace qbshell
