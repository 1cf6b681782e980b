// A read-only file handle for archive input: opened by UTF-8 path, read in
// large blocks, seekable. The archive readers and the ZIP central-directory
// reader go through it so that Windows opens every name in its wide form
// and POSIX uses plain descriptors; nothing above this file cares which.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class InputFile {
 public:
  InputFile() = default;
  ~InputFile() { Close(); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool Open(const std::string& utf8_path);
  // Opens as Open does, for a temporary of the engine's own: on Windows the
  // file may be deleted while it is open (natively any file may), so the
  // interrupt rollback can still remove it while it is being read.
  bool OpenDeletable(const std::string& utf8_path);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // Bytes read (0 at the end), or -1 on a read error.
  std::int64_t Read(void* buffer, std::size_t count);
  // New absolute position, or -1 when the seek fails. whence is SEEK_SET,
  // SEEK_CUR or SEEK_END.
  std::int64_t Seek(std::int64_t offset, int whence);
  // Size in bytes from the file system, -1 when it cannot be read.
  std::int64_t Size() const;
  // True for a regular file (seeking and skipping are trusted only there).
  bool IsRegular() const;
  // Device and file numbers, so an extraction can refuse to write over its
  // own input; both 0 where the platform has no such identity.
  void Identity(std::int64_t& device, std::int64_t& inode) const;

 private:
  int fd_ = -1;
};
