#include <windows.h>

#include "desktop/jobs/install_marker.h"

namespace qbzip {

namespace {

std::uint64_t FileTimeValue(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// The program's own path: the buffer doubles while the path fills it.
std::wstring ProgramPath() {
  for (DWORD size = 520; size < 65538; size *= 2) {
    std::wstring buffer(size, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
    if (length == 0) return {};
    if (length < size) return buffer.substr(0, length);
  }
  return {};
}

}  // namespace

bool CheckInstallMarker() {
  const std::wstring marker = InstallMarkerPathFor(ProgramPath());
  if (marker.empty()) return false;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(marker.c_str(), GetFileExInfoStandard, &data)) return false;
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  return InstallMarkerBlocks(FileTimeValue(data.ftLastWriteTime), FileTimeValue(now));
}

}  // namespace qbzip
