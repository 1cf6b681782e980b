#include "engine/os/input_file.h"

#include "engine/os/os.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

bool InputFile::Open(const std::string& utf8_path) {
  Close();
  std::wstring wide = os::WidePath(utf8_path);
  if (wide.empty()) return false;
  fd_ = ::_wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  return fd_ >= 0;
}

bool InputFile::OpenDeletable(const std::string& utf8_path) {
  Close();
  std::wstring wide = os::WidePath(utf8_path);
  if (wide.empty()) return false;
  // The C runtime's own open shares no deletion, hence the handle first.
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  fd_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
  if (fd_ < 0) CloseHandle(h);
  return fd_ >= 0;
}

void InputFile::Close() {
  if (fd_ >= 0) ::_close(fd_);
  fd_ = -1;
}

std::int64_t InputFile::Read(void* buffer, std::size_t count) {
  if (fd_ < 0) return -1;
  // _read takes an unsigned int; the callers read in blocks far below that.
  unsigned chunk = count > 0x40000000u ? 0x40000000u : static_cast<unsigned>(count);
  int got = ::_read(fd_, buffer, chunk);
  return got < 0 ? -1 : got;
}

std::int64_t InputFile::Seek(std::int64_t offset, int whence) {
  if (fd_ < 0) return -1;
  __int64 at = ::_lseeki64(fd_, offset, whence);
  return at < 0 ? -1 : at;
}

std::int64_t InputFile::Size() const {
  struct _stat64 st;
  if (fd_ < 0 || ::_fstat64(fd_, &st) != 0) return -1;
  return st.st_size;
}

bool InputFile::IsRegular() const {
  struct _stat64 st;
  return fd_ >= 0 && ::_fstat64(fd_, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
}

void InputFile::Identity(std::int64_t& device, std::int64_t& inode) const {
  // The C runtime reports no file numbers here; the disk writer's own-input
  // check has nothing to compare, as with the library's own file reader.
  device = inode = 0;
}
