/*
 * Answers questions about a path with POSIX calls: what stands at it without following a link,
 * where its links lead, and how long names below it may be. The functions share no state. Failures
 * come back as ordinary results: Unknown for an unclear error, or the path unchanged when it
 * cannot be resolved.
 */
#include "engine/os/link_status.h"

#include <cerrno>
#include <climits>
#include <unistd.h>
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

NameLeads WhereNameLeads(const std::string&) { return NameLeads::Here; }

std::string ResolveFolderLinks(const std::string& path) {
  std::error_code ec;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
  if (ec || resolved.empty()) return path;
  return resolved.string();
}

NameLimits NameLimitsAt(const std::string& folder) {
  NameLimits limits;
  limits.path = PATH_MAX - 1;
  limits.component = NAME_MAX;
  limits.folder = folder.size();
  std::error_code ec;
  std::filesystem::path at = folder.empty() ? std::filesystem::path(".") : std::filesystem::path(folder);
  // Climbs to the nearest folder that exists, because pathconf needs one: with only /a present,
  // /a/b/c is answered for /a. If none is found, NAME_MAX stays.
  for (;;) {
    if (std::filesystem::is_directory(at, ec)) {
      const long name_max = pathconf(at.c_str(), _PC_NAME_MAX);
      if (name_max > 0) limits.component = static_cast<std::size_t>(name_max);
      break;
    }
    std::filesystem::path parent = at.parent_path();
    if (parent.empty() || parent == at) break;
    at = parent;
  }
  return limits;
}

std::size_t NameLengthForLimits(std::string_view name) { return name.size(); }

}  // namespace os
