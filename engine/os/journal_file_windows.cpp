#include "engine/os/journal_file.h"

#include <windows.h>

namespace os {

JournalFile::~JournalFile() {
  if (IsOpen()) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool JournalFile::Create(const std::string& path, ErrorCode& error) {
  HANDLE h = CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_HIDDEN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return true;
}

bool JournalFile::Append(const void* data, std::size_t size, ErrorCode& error) {
  if (FaultHit("journal")) {
    error = InjectedErrorCode("journal");
    return false;
  }
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD put = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(handle_), p, chunk, &put, nullptr)) {
      error = GetLastError();
      return false;
    }
    p += put;
    size -= put;
  }
  return true;
}

bool JournalFile::CutTo(std::uint64_t size) {
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(size);
  return SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && SetEndOfFile(h);
}

void JournalFile::Remove(const std::string& path) {
  if (!IsOpen()) return;
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = kNoHandle;
  // Hidden does not keep a file from being deleted; read-only it never is.
  DeleteFileW(WidePath(path).c_str());
}

}  // namespace os
