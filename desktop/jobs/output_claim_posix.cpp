/*
 * Makes a job's claim as an empty file under the planned name and takes it back later. The device
 * and inode noted at creation are compared again before removal, so a different file found under
 * the name stays.
 */
#include "desktop/jobs/output_claim.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "catalogue/platform.h"
#include "desktop/jobs/disk_access.h"

namespace qbzip {

namespace {

std::string NativePath(const std::wstring& path) { return WideToUtf8(path.data(), path.size()); }

FileIdentity IdentityOf(const struct stat& info) {
  FileIdentity identity;
  identity.volume = static_cast<std::uint64_t>(info.st_dev);
  identity.file = static_cast<std::uint64_t>(info.st_ino);
  return identity;
}

}  // namespace

ClaimCreate CreateClaimFile(const std::wstring& path, FileIdentity& made) {
  const std::string native = NativePath(path);
  const int fd = open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  // Other errors also count as Taken when something stands at the path, so ClaimFreeName tries the
  // next number instead of giving up.
  if (fd < 0) return errno == EEXIST || SystemPathExists(path) ? ClaimCreate::Taken : ClaimCreate::Failed;
  struct stat info {};
  const bool known = fstat(fd, &info) == 0;
  close(fd);
  if (!known) {
    unlink(native.c_str());
    return ClaimCreate::Failed;
  }
  made = IdentityOf(info);
  return ClaimCreate::Made;
}

void RemoveClaimFile(const std::wstring& path, const FileIdentity& identity) {
  const std::string native = NativePath(path);
  struct stat info {};
  // lstat sees a link as the link itself, which is not a regular file and so stays.
  if (lstat(native.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != 0) return;
  if (IdentityOf(info) == identity) unlink(native.c_str());
}

}  // namespace qbzip
