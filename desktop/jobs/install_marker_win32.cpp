/*
 * Applies the marker's path and age rules to the running program, the file's last write time and
 * the system clock.
 */
#include <windows.h>

#include "desktop/jobs/install_marker.h"
#include "desktop/jobs/program_path.h"

namespace qbzip {

namespace {

std::uint64_t FileTimeValue(const FILETIME& time) {
  // Widened before the shift, because shifting a 32-bit value by 32 is undefined.
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

bool CheckInstallMarker() {
  const std::wstring marker = InstallMarkerPathFor(OwnProgramPath());
  if (marker.empty()) return false;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  // A marker whose attributes cannot be read, as when it does not exist, does not block.
  if (!GetFileAttributesExW(marker.c_str(), GetFileExInfoStandard, &data)) return false;
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  return InstallMarkerBlocks(FileTimeValue(data.ftLastWriteTime), FileTimeValue(now));
}

}  // namespace qbzip
