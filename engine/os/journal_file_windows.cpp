#include "engine/os/journal_file.h"

#include <windows.h>

namespace os {

JournalFile::~JournalFile() {
  Unmap();
  if (IsOpen()) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool JournalFile::Create(const std::string& path, ErrorCode& error) {
  HANDLE h = CreateFileW(WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                         nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return true;
}

void JournalFile::Unmap() {
  if (view_ != nullptr) UnmapViewOfFile(view_);
  if (mapping_ != 0) CloseHandle(reinterpret_cast<HANDLE>(mapping_));
  view_ = nullptr;
  mapping_ = 0;
}

bool JournalFile::Grow(std::size_t needed, ErrorCode& error) {
  const std::size_t capacity = CapacityFor(needed);
  HANDLE file = reinterpret_cast<HANDLE>(handle_);
  Unmap();
  if (FaultHit("journal-grow")) {
    error = ERROR_DISK_FULL;
    return false;
  }
  // The new part is written as zeros, which allocates it on every file
  // system: extending the end alone leaves a sparse file where the system
  // allows one (Wine on a Unix file system), and a store into its view then
  // faults when the disk is full.
  LARGE_INTEGER from{};
  from.QuadPart = static_cast<LONGLONG>(capacity_);
  if (!SetFilePointerEx(file, from, nullptr, FILE_BEGIN)) {
    error = GetLastError();
    return false;
  }
  static const char kZeros[64 * 1024] = {};
  for (std::size_t at = capacity_; at < capacity;) {
    const DWORD chunk = static_cast<DWORD>(capacity - at < sizeof kZeros ? capacity - at : sizeof kZeros);
    DWORD wrote = 0;
    if (!WriteFile(file, kZeros, chunk, &wrote, nullptr) || wrote != chunk) {
      error = GetLastError();
      if (error == 0) error = ERROR_DISK_FULL;
      return false;
    }
    at += chunk;
  }
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
  if (mapping == nullptr) {
    error = GetLastError();
    return false;
  }
  void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, capacity);
  if (view == nullptr) {
    error = GetLastError();
    CloseHandle(mapping);
    return false;
  }
  mapping_ = reinterpret_cast<std::intptr_t>(mapping);
  view_ = static_cast<char*>(view);
  capacity_ = capacity;
  return true;
}

bool JournalFile::Remove(const std::string& path) {
  if (!IsOpen()) return true;
  Unmap();
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = kNoHandle;
  capacity_ = used_ = 0;
  // Hidden does not keep a file from being deleted; read-only it never is.
  return DeleteFileW(WidePath(path).c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
}

}  // namespace os
