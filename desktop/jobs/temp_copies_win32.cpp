// The cleaner's system side: name searches, deletes and the temporary folder.
#include <windows.h>

#include "desktop/jobs/process_mode.h"
#include "desktop/jobs/temp_copies.h"
#include "desktop/jobs/win32_handles.h"

namespace qbzip {

std::wstring TempFolder() {
  wchar_t path[261] = {};
  const DWORD length = GetTempPathW(261, path);
  if (length == 0 || length > 260) return std::wstring();
  std::wstring folder(path, length);
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  return folder;
}

std::wstring NewTempCopyFolder(const wchar_t* prefix) {
  const std::wstring folder = TempFolder();
  if (folder.empty()) return std::wstring();
  wchar_t name[MAX_PATH] = {};
  if (GetTempFileNameW((folder + L"\\").c_str(), prefix, 0, name) == 0) return std::wstring();
  // The name is reserved by the empty file the call made; the folder takes it.
  if (!DeleteFileW(name) || !CreateDirectoryW(name, nullptr)) return std::wstring();
  return name;
}

void RemoveTempCopyFolder(const std::wstring& folder) {
  if (folder.empty()) return;
  const TempCopyFiles files = SystemTempCopyFiles();
  TempFolderTotal(folder, true, files);
  files.removeDirectory(folder);
}

TempCopyFiles SystemTempCopyFiles() {
  TempCopyFiles files;
  files.list = [](const std::wstring& pattern) {
    std::vector<TempCopyEntry> entries;
    WIN32_FIND_DATAW found;
    UniqueFindHandle search(FindFirstFileW(pattern.c_str(), &found));
    if (!search) return entries;
    do {
      TempCopyEntry entry;
      entry.name = found.cFileName;
      entry.directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      entry.link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      entry.size = (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
      entries.push_back(std::move(entry));
    } while (FindNextFileW(search.get(), &found));
    return entries;
  };
  files.deleteFile = [](const std::wstring& path) {
    if (DeleteFileW(path.c_str())) return;
    // An extracted file may carry the archive's read-only attribute. A link
    // keeps its target's attributes as they are.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return;
    }
    SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    DeleteFileW(path.c_str());
  };
  // RemoveDirectoryW removes a junction or a folder link itself, never its target.
  files.removeDirectory = [](const std::wstring& path) { RemoveDirectoryW(path.c_str()); };
  return files;
}

std::uint64_t CleanTempCopies(bool remove, std::uint32_t* folderCount) {
  if (ProbeMode) remove = false;
  return CleanTempCopiesIn(TempFolder(), remove, folderCount, SystemTempCopyFiles());
}

}  // namespace qbzip
