#include "engine/os/edit_lock.h"

#include "engine/os/file_identity.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace os {

EditLockTry EditLock::TryTake(const std::string& archive, ErrorCode& error) {
  Release();
  int fd = -1;
  do {
    fd = open(archive.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = static_cast<ErrorCode>(errno);
    return EditLockTry::Failed;
  }
  // flock, not fcntl: a classic fcntl lock would go as soon as any other
  // descriptor of the archive in this process is closed (the readers open
  // it several times).
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int code = errno;
    if (code == EWOULDBLOCK || code == EINTR) {
      close(fd);
      return EditLockTry::Busy;
    }
    if (code != ENOLCK && code != EOPNOTSUPP && code != ENOSYS && code != EINVAL) {
      close(fd);
      error = static_cast<ErrorCode>(code);
      return EditLockTry::Failed;
    }
  }
  FileIdentity held, named;
  if (!IdentityOfHandle(fd, held) || !IdentityOfPath(archive, named) || !(held == named)) {
    close(fd);
    return EditLockTry::Busy;
  }
  handle_ = fd;
  return EditLockTry::Held;
}

void EditLock::Release() {
  if (handle_ != kNoHandle) close(static_cast<int>(handle_));
  handle_ = kNoHandle;
}

}  // namespace os
