// ".qb-installing" beside the program: while it is younger than 30 minutes
// (or dated in the future), an update is being installed and every start
// only says so.
#pragma once

#include <cstdint>
#include <string>

namespace qbzip {

// Times in 100 ns units (FILETIME).
inline constexpr std::uint64_t kInstallMarkerLifetime = 18000000000ULL;  // 30 minutes

// The marker beside the program at `programPath`; empty when the path has
// no "\" or "/".
std::wstring InstallMarkerPathFor(const std::wstring& programPath);
// True when a marker written at `markerTime` still blocks at `now`.
bool InstallMarkerBlocks(std::uint64_t markerTime, std::uint64_t now);
// The marker beside this program, checked against the system clock.
bool CheckInstallMarker();

}  // namespace qbzip
