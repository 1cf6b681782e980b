#include "engine/os/link_status.h"

#include "engine/os/os.h"

#include <windows.h>

namespace os {

namespace {

// Only reparse points that stand for another name are links: symbolic links
// and junctions. Others, such as cloud-file placeholders in a synced folder,
// are the user's ordinary files and folders.
bool IsNameSurrogate(const std::wstring& wide) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(wide.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return true;  // unreadable: do not treat it as ordinary
  FindClose(find);
  return IsReparseTagNameSurrogate(data.dwReserved0);
}

}  // namespace

NoFollowKind KindOfPathNoFollow(const std::string& path) {
  std::wstring wide = WidePath(path);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? NoFollowKind::Missing
                                                                          : NoFollowKind::Unknown;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsNameSurrogate(wide)) return NoFollowKind::Link;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return NoFollowKind::Folder;
  return NoFollowKind::Other;
}

std::string ResolveFolderLinks(const std::string& path) { return path; }

}  // namespace os
