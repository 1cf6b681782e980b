#include "engine/os/journal_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace os {

JournalFile::~JournalFile() {
  Unmap();
  if (IsOpen()) close(static_cast<int>(handle_));
}

bool JournalFile::Create(const std::string& path, ErrorCode& error) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = static_cast<ErrorCode>(errno);
    return false;
  }
  handle_ = fd;
  return true;
}

void JournalFile::Unmap() {
  if (view_ != nullptr) munmap(view_, capacity_);
  view_ = nullptr;
}

bool JournalFile::Grow(std::size_t needed, ErrorCode& error) {
  const std::size_t capacity = CapacityFor(needed);
  const int fd = static_cast<int>(handle_);
  if (FaultHit("journal-grow")) {
    error = ENOSPC;
    return false;
  }
  // Reserved, not sparse: a store into a page the disk has no room for
  // would end the process. Where the file system has no allocation call,
  // the C library writes the blocks itself.
  const int reserved = posix_fallocate(fd, 0, static_cast<off_t>(capacity));
  if (reserved != 0) {
    error = static_cast<ErrorCode>(reserved);
    return false;
  }
  void* view = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (view == MAP_FAILED) {
    error = static_cast<ErrorCode>(errno);
    return false;
  }
  Unmap();
  view_ = static_cast<char*>(view);
  capacity_ = capacity;
  return true;
}

bool JournalFile::Remove(const std::string& path) {
  if (!IsOpen()) return true;
  Unmap();
  close(static_cast<int>(handle_));
  handle_ = kNoHandle;
  capacity_ = used_ = 0;
  return unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace os
