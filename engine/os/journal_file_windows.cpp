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
  // The file is extended to the new size first, which allocates its space:
  // a full disk fails here rather than on a store into the view.
  Unmap();
  LARGE_INTEGER end{};
  end.QuadPart = static_cast<LONGLONG>(capacity);
  if (!SetFilePointerEx(file, end, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) {
    error = GetLastError();
    return false;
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

void JournalFile::Remove(const std::string& path) {
  if (!IsOpen()) return;
  Unmap();
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = kNoHandle;
  capacity_ = used_ = 0;
  // Hidden does not keep a file from being deleted; read-only it never is.
  DeleteFileW(WidePath(path).c_str());
}

}  // namespace os
