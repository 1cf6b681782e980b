/*
 * Examines, removes and moves back a run's files on the native build. The removals ask
 * OwnPathKindOf first, and the lookups never follow a final link, so a link's target is left
 * alone.
 */
#include "desktop/jobs/own_paths.h"

#include "catalogue/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace qbzip {

namespace {

std::string NativePath(const std::wstring& path) { return WideToUtf8(path.data(), path.size()); }

}  // namespace

OwnPathKind OwnPathKindOf(const std::wstring& path) {
  struct stat info {};
  if (path.empty() || lstat(NativePath(path).c_str(), &info) != 0) return OwnPathKind::Missing;
  if (S_ISLNK(info.st_mode)) return OwnPathKind::Link;
  return S_ISDIR(info.st_mode) ? OwnPathKind::Folder : OwnPathKind::File;
}

bool OwnFileIdentityOf(const std::wstring& path, OwnFileIdentity& identity) {
  struct statx info {};
  if (path.empty() || statx(AT_FDCWD, NativePath(path).c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &info) != 0) {
    return false;
  }
  identity.volume = makedev(info.stx_dev_major, info.stx_dev_minor);
  identity.file = info.stx_ino;
  // The mask tells whether the file system really gave a birth time. 2 s and 5 ns become
  // 2000000005.
  identity.created = (info.stx_mask & STATX_BTIME)
                         ? static_cast<std::uint64_t>(info.stx_btime.tv_sec) * 1000000000u + info.stx_btime.tv_nsec
                         : 0;
  identity.written = 0;
  return true;
}

void RemoveOwnFile(const std::wstring& path) {
  const OwnPathKind kind = OwnPathKindOf(path);
  // unlink needs write permission on the folder, not on the file, so there is no read-only mark to
  // clear first.
  if (kind == OwnPathKind::File || kind == OwnPathKind::Link) unlink(NativePath(path).c_str());
}

void RemoveOwnEmptyFolder(const std::wstring& path) {
  if (OwnPathKindOf(path) == OwnPathKind::Folder) rmdir(NativePath(path).c_str());
}

bool MoveOwnFileBack(const std::wstring& from, const std::wstring& to) {
  const std::string source = NativePath(from), target = NativePath(to);
  // The rename checks the target and moves in one step, so a file appearing at the last moment is
  // not overwritten.
  if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
  // A file system without the flag: a second name, which is refused where
  // one stands, then the first goes.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  // link fails where the target exists, which keeps the promise never to replace.
  if (link(source.c_str(), target.c_str()) != 0) return false;
  unlink(source.c_str());
  return true;
}

}  // namespace qbzip
