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
  files.deleteFile = [](const std::wstring& path) { DeleteFileW(path.c_str()); };
  // RemoveDirectoryW removes a junction or a folder link itself, never its target.
  files.removeDirectory = [](const std::wstring& path) { RemoveDirectoryW(path.c_str()); };
  return files;
}

std::uint64_t CleanTempCopies(bool remove, std::uint32_t* folderCount) {
  if (ProbeMode) remove = false;
  return CleanTempCopiesIn(TempFolder(), remove, folderCount, SystemTempCopyFiles());
}

}  // namespace qbzip
