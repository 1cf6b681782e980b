/*
 * Turns one statx call into a FileIdentity, for an open descriptor or a path alike, so identities
 * from either compare equal field by field.
 */
#include "engine/os/file_identity_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace os {

bool IdentityAt(int fd, const char* path, int flags, FileIdentity& identity) {
  struct statx st {};
  // On failure `identity` keeps what the caller had in it.
  if (statx(fd, path, flags, STATX_INO | STATX_BTIME, &st) != 0) return false;
  identity.volume = static_cast<std::uint64_t>(makedev(st.stx_dev_major, st.stx_dev_minor));
  identity.file = static_cast<std::uint64_t>(st.stx_ino);
  // The returned mask tells whether a birth time was filled in: 5 s and 20 ns become 5000000020.
  identity.time = (st.stx_mask & STATX_BTIME) != 0
                      ? static_cast<std::int64_t>(st.stx_btime.tv_sec) * 1000000000 + st.stx_btime.tv_nsec
                      : 0;
  return true;
}

bool IdentityOfHandle(std::intptr_t handle, FileIdentity& identity) {
  return IdentityAt(static_cast<int>(handle), "", AT_EMPTY_PATH, identity);
}

bool IdentityOfPath(const std::string& path, FileIdentity& identity) {
  return IdentityAt(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, identity);
}

}  // namespace os
