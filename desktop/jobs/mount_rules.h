// The decisions of attaching a disk image that need no system: which images
// the program attaches and how, the name of the per-image mutex, the
// parameters of the elevated restart, and the search for the drive letter
// of an attached disk over device queries that the caller supplies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qbzip {

// Virtual storage types of the virtual disk service (device ids).
inline constexpr std::uint32_t kStorageTypeIso = 1;
inline constexpr std::uint32_t kStorageTypeVhd = 2;
inline constexpr std::uint32_t kStorageTypeVhdx = 3;

struct ImageType {
  const wchar_t* extension;  // lower case, with the dot
  std::uint32_t storageType;
  bool readOnly;  // ISO images attach read-only; VHD and VHDX read-write
};

// The image type of `path` by its extension, compared without regard to
// case (".iso", ".img", ".vhd", ".vhdx"); empty for anything else.
std::optional<ImageType> ImageTypeOfPath(const std::wstring& path);

// 64-bit FNV-1a over `size` bytes.
std::uint64_t Fnv1a64(const unsigned char* bytes, std::size_t size);

// FNV-1a over the UTF-16 code units of `keyPath` (low byte first), after
// lower-casing A to Z only, so that every locale gives the same name.
std::uint64_t MountKeyHash(const std::wstring& keyPath);

// "Local\QuorbitZip.Mount." and the decimal hash of `keyPath`.
std::wstring MountMutexName(const std::wstring& keyPath);

// The command line of the elevated copy: it must not ask again.
std::wstring ElevatedMountParameters(const std::wstring& imagePath);

// "0x" and the code in upper-case hexadecimal digits: the text of an error
// the system has no message for.
std::wstring HexErrorText(std::uint32_t code);

// Drive types as GetDriveType reports them.
inline constexpr std::uint32_t kDriveRemovable = 2;
inline constexpr std::uint32_t kDriveFixed = 3;
inline constexpr std::uint32_t kDriveCdRom = 5;
// The storage device type of a disk (FILE_DEVICE_DISK).
inline constexpr std::uint32_t kStorageDeviceDisk = 7;

struct StorageNumber {
  std::uint32_t deviceType = 0;
  std::uint32_t deviceNumber = 0;
};

// What the drive search asks of the system, per drive.
struct DriveQueries {
  // The type of the drive with root "E:\".
  std::function<std::uint32_t(const std::wstring& root)> driveType;
  // The first target of the device name "E:" (such as \Device\CdRom1), or
  // empty.
  std::function<std::wstring(const std::wstring& device)> deviceTarget;
  // The storage device number of "\\.\E:", or empty when it cannot be read.
  std::function<std::optional<StorageNumber>(const std::wstring& device)> storageNumber;
};

// Passes over the drive letters the search makes before it gives up; it
// pauses `kDriveSearchPauseMs` between them while Windows assigns a letter.
inline constexpr int kDriveSearchPasses = 40;
inline constexpr std::uint32_t kDriveSearchPauseMs = 250;

// The root ("E:\") of the drive that belongs to the attached disk named by
// `physicalPath` (\\.\CDROM1 or \\.\PhysicalDrive3), or empty when none
// showed up in the passes, or the name is neither kind.
std::wstring FindDriveOfDevice(const std::wstring& physicalPath, const DriveQueries& queries,
                               const std::function<void(std::uint32_t milliseconds)>& pause);

}  // namespace qbzip
