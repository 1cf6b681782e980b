// --mount: attaches a disk image as a drive for good (until the user ejects
// it) through the Windows virtual disk service, restarting elevated when
// Windows asks for rights, and opens the drive in Explorer. No window of its
// own: failures are messages through ReportMessage.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "desktop/jobs/mount_rules.h"

namespace qbzip {

// 0 when the image was attached (or already was) and its drive opened or
// reported, or an elevated copy was started to do it; 1 when the attach
// failed or was refused, or the user declined the elevation prompt.
// `noElevate` (the elevated copy's --no-elevate) reports a refusal instead
// of restarting again.
std::int32_t MountImage(const std::wstring& path, bool noElevate);

// The root ("E:\") of the drive of an attached disk, from its physical path
// (\\.\CDROM1, \\.\PhysicalDrive3); empty when no letter showed up within
// about ten seconds.
std::wstring FindMountedDrive(const std::wstring& physicalPath);

// Reports that the attach failed, with the system's text for `code`;
// returns 1.
std::int32_t ReportMountError(std::uint32_t code);

// The mutex name of the image at `path`: keyed by the final path the file
// system reports for it, so that every spelling of one image shares it.
std::wstring MountMutexNameOfPath(const std::wstring& path);

// What MountImage asks of Windows besides the virtual disk service and the
// mutex. An empty member asks Windows itself. Tests fill it: Wine has no
// elevation, no attached-disk drives, and its "open" on a folder starts its
// own file manager.
struct MountSeam {
  // Whether the process token is elevated; empty when it cannot be read.
  std::function<std::optional<bool>()> processElevated;
  // The program's own path; empty when it cannot be read whole.
  std::function<std::wstring()> programPath;
  // Starts `program` with `parameters` through the shell's "runas" verb:
  // 0 once started, else the error code (1223 when the user declined).
  std::function<std::uint32_t(const std::wstring& program, const std::wstring& parameters)> startElevated;
  // Opens a drive's root with the shell's "open" verb; false on failure.
  std::function<bool(const std::wstring& root)> openDrive;
  // FindMountedDrive's questions per drive letter.
  DriveQueries drives;
  // Every wait between tries.
  std::function<void(std::uint32_t milliseconds)> pause;
  // How long a second mount of one image waits for the first.
  std::uint32_t mutexWaitMs = 30000;
};
// Installs `seam` and returns the one it replaces.
MountSeam ReplaceMountSeam(MountSeam seam);

}  // namespace qbzip
