/*
 * Holds one descriptor that Open sets and that reads, seeks and status queries share; a negative
 * value means closed, and they then make no system call.
 */
#include "engine/os/input_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool InputFile::Open(const std::string& utf8_path) {
  Close();
  // Only an open interrupted by a signal is retried; any other error leaves fd_ negative.
  do {
    fd_ = ::open(utf8_path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR);
  return fd_ >= 0;
}

bool InputFile::OpenDeletable(const std::string& utf8_path) { return Open(utf8_path); }

void InputFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::int64_t InputFile::Read(void* buffer, std::size_t count) {
  if (fd_ < 0) return -1;
  // A short count is returned as it is, so a caller needing a full block must call again.
  for (;;) {
    ssize_t got = ::read(fd_, buffer, count);
    if (got >= 0) return got;
    if (errno != EINTR) return -1;
  }
}

std::int64_t InputFile::Seek(std::int64_t offset, int whence) {
  if (fd_ < 0) return -1;
  off_t at = ::lseek(fd_, static_cast<off_t>(offset), whence);
  return at < 0 ? -1 : static_cast<std::int64_t>(at);
}

std::int64_t InputFile::Size() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

bool InputFile::IsRegular() const {
  struct stat st;
  return fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
}

void InputFile::Identity(std::int64_t& device, std::int64_t& inode) const {
  struct stat st;
  // Set first, so a closed file or a failed fstat leaves both 0.
  device = inode = 0;
  if (fd_ >= 0 && ::fstat(fd_, &st) == 0) {
    device = static_cast<std::int64_t>(st.st_dev);
    inode = static_cast<std::int64_t>(st.st_ino);
  }
}
