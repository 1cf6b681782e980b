// The few file-system questions that recognition, naming and the small
// start-up files ask, behind one thin layer (Win32 on Windows, POSIX on the
// native build, where the wide path is taken as UTF-8).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#if defined(_WIN32)
#include "desktop/jobs/win32_handles.h"
#endif

namespace qbzip {

// True when the file system reports attributes for the path (file or folder).
bool SystemPathExists(const std::wstring& path);
// True when it reports attributes that include the folder flag.
bool SystemIsFolder(const std::wstring& path);
// The path made full as the system does it (GetFullPathNameW: from the
// current folder, "." and ".." taken away, "/" turned to "\"); the path
// unchanged when that fails. The native build makes it absolute by the same
// rules on "/".
std::wstring SystemFullPath(const std::wstring& path);

// A file opened for reading only, shared for reading, writing and deleting,
// with the sequential-scan hint. Closed when it goes out of scope.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::wstring& path);
#if !defined(_WIN32)
  ~ReadOnlyFile();
#endif
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  bool IsOpen() const;
  // Reads up to `size` bytes at the current position; false on a read error.
  bool Read(void* buffer, std::size_t size, std::size_t& got);
  bool Size(std::uint64_t& size) const;
  bool SeekTo(std::uint64_t offset);

 private:
#if defined(_WIN32)
  UniqueHandle handle_;
#else
  int fd_ = -1;
#endif
};

// Writes `bytes` to the file at `path`, replacing it; false on any failure.
bool ReplaceFileContents(const std::wstring& path, const std::string& bytes);

}  // namespace qbzip
