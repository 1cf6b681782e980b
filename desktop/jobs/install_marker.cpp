/*
 * Holds the marker's path and age rules as plain functions of their arguments, without clock or
 * disk.
 */
#include "desktop/jobs/install_marker.h"

namespace qbzip {

std::wstring InstallMarkerPathFor(const std::wstring& programPath) {
  const std::size_t separator = programPath.find_last_of(L"\\/");
  if (separator == std::wstring::npos) return {};
  return programPath.substr(0, separator) + L"\\.qb-installing";
}

bool InstallMarkerBlocks(std::uint64_t markerTime, std::uint64_t now) {
  // The first test also keeps the unsigned subtraction from wrapping when the marker is dated
  // after now.
  return markerTime >= now || now - markerTime < kInstallMarkerLifetime;
}

}  // namespace qbzip
