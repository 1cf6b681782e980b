#include "engine/os/journal_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace os {

JournalFile::~JournalFile() {
  if (IsOpen()) close(static_cast<int>(handle_));
}

bool JournalFile::Create(const std::string& path, ErrorCode& error) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = static_cast<ErrorCode>(errno);
    return false;
  }
  handle_ = fd;
  return true;
}

bool JournalFile::Append(const void* data, std::size_t size, ErrorCode& error) {
  if (FaultHit("journal")) {
    error = InjectedErrorCode("journal");
    return false;
  }
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t put = write(static_cast<int>(handle_), p, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      error = static_cast<ErrorCode>(errno);
      return false;
    }
    p += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

bool JournalFile::CutTo(std::uint64_t size) {
  const int fd = static_cast<int>(handle_);
  return ftruncate(fd, static_cast<off_t>(size)) == 0 && lseek(fd, static_cast<off_t>(size), SEEK_SET) >= 0;
}

void JournalFile::Remove(const std::string& path) {
  if (!IsOpen()) return;
  close(static_cast<int>(handle_));
  handle_ = kNoHandle;
  unlink(path.c_str());
}

}  // namespace os
