#include "engine/os/link_status.h"

#include "engine/os/os.h"

#include <windows.h>

namespace os {

NoFollowKind KindOfPathNoFollow(const std::string& path) {
  DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? NoFollowKind::Missing
                                                                          : NoFollowKind::Unknown;
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return NoFollowKind::Link;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return NoFollowKind::Folder;
  return NoFollowKind::Other;
}

}  // namespace os
