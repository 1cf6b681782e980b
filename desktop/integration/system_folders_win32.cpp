// The integration's system and user folders: the system and Windows folders,
// and the application-data folders from the shell's known folders.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "desktop/integration/integration_paths.h"

namespace qbzip {

namespace {

std::wstring KnownFolder(const KNOWNFOLDERID& id) {
  PWSTR path = nullptr;
  const HRESULT result = SHGetKnownFolderPath(id, 0, nullptr, &path);
  std::wstring folder = SUCCEEDED(result) && path != nullptr ? std::wstring(path) : std::wstring();
  CoTaskMemFree(path);  // also owed after a failure
  return folder;
}

}  // namespace

std::wstring AppDataDir() {
  const std::wstring roaming = KnownFolder(FOLDERID_RoamingAppData);
  if (roaming.empty()) return {};
  std::wstring folder = roaming + L"\\Quorbit Zip";
  CreateDirectoryW(folder.c_str(), nullptr);  // an existing folder is fine
  return folder;
}

std::wstring LocalAppDataFolder() { return KnownFolder(FOLDERID_LocalAppData); }

std::wstring SystemFolder() {
  wchar_t folder[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::wstring(folder, length) : std::wstring();
}

std::wstring WindowsFolder() {
  wchar_t folder[MAX_PATH] = {};
  const UINT length = GetSystemWindowsDirectoryW(folder, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::wstring(folder, length) : std::wstring();
}

}  // namespace qbzip
