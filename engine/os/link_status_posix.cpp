#include "engine/os/link_status.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <sys/stat.h>

namespace os {

NoFollowKind KindOfPathNoFollow(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? NoFollowKind::Missing : NoFollowKind::Unknown;
  }
  if (S_ISLNK(st.st_mode)) return NoFollowKind::Link;
  if (S_ISDIR(st.st_mode)) return NoFollowKind::Folder;
  return NoFollowKind::Other;
}

std::string ResolveFolderLinks(const std::string& path) {
  std::error_code ec;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
  if (ec || resolved.empty()) return path;
  return resolved.string();
}

}  // namespace os
