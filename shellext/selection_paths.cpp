/*
 * Turns a selection into a list of full paths. Both readers clear the caller's list first and pass
 * each name through FullPathOf, dropping those that come back empty. They differ in what they
 * accept: one usable name satisfies the data object reader, while the shell item reader needs a
 * path for every item.
 */
#include "shellext/selection_paths.h"

#include <shellapi.h>
#include <shlobj.h>

#include "desktop/jobs/drop_list.h"
#include "shellext/com_support.h"
#include "shellext/test_hooks.h"

namespace qbshell {
namespace {

FORMATETC FileDropFormat() { return {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

// The storage medium of one GetData call, released on every path.
struct StorageMedium {
  STGMEDIUM medium{};
  ~StorageMedium() { ReleaseStgMedium(&medium); }
};

// With the development marker, QB_ZIP_DROPTEST_SELECTION names a file that
// receives every selection read from a data object, one path a line.
void LogSelection(const std::vector<std::wstring>& paths) {
  const std::wstring log = TestHookSetting(L"QB_ZIP_DROPTEST_SELECTION");
  if (log.empty()) return;
  std::wstring text = L"SELECTION " + std::to_wstring(paths.size());
  for (const std::wstring& path : paths) text += L"\n" + path;
  AppendLogLine(log, text);
}

}  // namespace

std::wstring FullPathOf(const std::wstring& name) {
  if (name.empty() || IsFullPath(name)) return name;
  // Without a buffer the call returns the length with the terminating null, the second call
  // returns it without; got >= length therefore means that the path grew in between, for example
  // because the current folder changed.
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
  // S_FALSE would pass SUCCEEDED, so the result is compared with S_OK itself.
  return data->QueryGetData(&format) == S_OK;
}

bool PathsFromDataObject(IDataObject* data, std::vector<std::wstring>& paths) {
  paths.clear();
  if (data == nullptr) return false;
  FORMATETC format = FileDropFormat();
  // Zeroed, the medium is TYMED_NULL, so releasing it after a failed GetData does nothing.
  StorageMedium storage;
  if (FAILED(data->GetData(&format, &storage.medium))) return false;
  if (storage.medium.tymed != TYMED_HGLOBAL || storage.medium.hGlobal == nullptr) return false;
  std::vector<std::wstring> names;
  if (!qbzip::ReadDropNames(storage.medium.hGlobal, names)) return false;
  paths.reserve(names.size());
  for (const std::wstring& name : names) {
    std::wstring full = FullPathOf(name);
    if (!full.empty()) paths.push_back(std::move(full));
  }
  LogSelection(paths);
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
      // The name is COM memory without an owner object, so an exception while the string is built
      // or stored must free it first.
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
  // A skipped item leaves the list shorter than the count: two paths from three items give false.
  return !paths.empty() && paths.size() == count;
}

}  // namespace qbshell
