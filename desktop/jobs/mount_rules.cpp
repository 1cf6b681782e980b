/*
 * Decides what mounting needs without calling Windows itself. One part maps a path to its image
 * type and turns it into a mutex name by normalising case and hashing UTF-16 bytes; another builds
 * the restart parameters. The drive search parses the physical path once, then walks the letters
 * and asks the caller's queries whether each belongs to that device, pausing between passes.
 * Nothing here keeps state between calls.
 */
#include "desktop/jobs/mount_rules.h"

#include <array>
#include <cwchar>

#include "desktop/jobs/argument_quoting.h"

namespace qbzip {

namespace {

// The order does not matter: a path ending in ".vhdx" does not end in ".vhd".
constexpr std::array<ImageType, 4> kImageTypes = {{
    {L".iso", kStorageTypeIso, true},
    {L".img", kStorageTypeIso, true},
    {L".vhd", kStorageTypeVhd, false},
    {L".vhdx", kStorageTypeVhdx, false},
}};

// Lower-cases A to Z only, whatever the locale.
wchar_t AsciiLower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool EqualsIgnoringCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// The length test comes first, so a text shorter than the prefix is simply no match.
bool StartsWithIgnoringCase(const std::wstring& text, const std::wstring& prefix) {
  return text.size() >= prefix.size() && EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// A text without a backslash comes back whole; one that ends in a backslash gives an empty name.
std::wstring AfterLastBackslash(const std::wstring& text) {
  const std::size_t cut = text.find_last_of(L'\\');
  return cut == std::wstring::npos ? text : text.substr(cut + 1);
}

// Appends the UTF-16 code units of `c` (one, or a surrogate pair where
// wchar_t holds whole code points), low byte first.
void AppendUtf16Bytes(std::uint32_t c, std::string& bytes) {
  auto unit = [&bytes](std::uint32_t u) {
    bytes.push_back(static_cast<char>(u & 0xFF));
    bytes.push_back(static_cast<char>((u >> 8) & 0xFF));
  };
  // U+1F600 becomes 0xF600 after the subtraction, then the units D83D and DE00, stored as bytes 3D
  // D8 00 DE. With a 16-bit wchar_t each half arrives separately and takes the other branch,
  // giving the same bytes.
  if (c > 0xFFFF && c <= 0x10FFFF) {
    c -= 0x10000;
    unit(0xD800 + (c >> 10));
    unit(0xDC00 + (c & 0x3FF));
  } else {
    unit(c & 0xFFFF);
  }
}

enum class DeviceKind { kNone, kOptical, kDisk };

struct DeviceName {
  DeviceKind kind = DeviceKind::kNone;
  std::wstring name;          // CDROM1, PhysicalDrive3
  // Meaningful for kDisk alone; optical drives are matched by name.
  std::uint32_t diskNumber = 0;
};

// The kind stays kNone for an unknown name or a malformed number, and the search then gives up at
// once.
DeviceName ParseDeviceName(const std::wstring& physicalPath) {
  DeviceName device;
  device.name = AfterLastBackslash(physicalPath);
  if (StartsWithIgnoringCase(device.name, L"CDROM")) {
    device.kind = DeviceKind::kOptical;
  } else if (StartsWithIgnoringCase(device.name, L"PhysicalDrive")) {
    // 13 is the length of "PhysicalDrive".
    const std::wstring digits = device.name.substr(13);
    // Nine digits give at most 999999999, which fits 32 bits; more could overflow the sum.
    if (digits.empty() || digits.size() > 9) return device;
    std::uint32_t number = 0;
    for (wchar_t c : digits) {
      if (c < L'0' || c > L'9') return device;
      number = number * 10 + static_cast<std::uint32_t>(c - L'0');
    }
    device.kind = DeviceKind::kDisk;
    device.diskNumber = number;
  }
  return device;
}

// Optical drives match by device name, so \Device\CdRom1 belongs to \\.\CDROM1; disks match by
// device number. A missing query counts as no match.
bool DriveBelongsTo(const DeviceName& device, const std::wstring& root, const std::wstring& letterColon,
                    const DriveQueries& queries) {
  const std::uint32_t type = queries.driveType ? queries.driveType(root) : 0;
  if (device.kind == DeviceKind::kOptical && type == kDriveCdRom) {
    const std::wstring target = queries.deviceTarget ? queries.deviceTarget(letterColon) : std::wstring();
    // The whole name is compared, so CDROM1 does not match CdRom10.
    return !target.empty() && EqualsIgnoringCase(AfterLastBackslash(target), device.name);
  }
  if (device.kind == DeviceKind::kDisk && (type == kDriveRemovable || type == kDriveFixed)) {
    const std::optional<StorageNumber> number =
        queries.storageNumber ? queries.storageNumber(letterColon) : std::nullopt;
    // Device numbers are unique only within one device type, so the type must match too.
    return number && number->deviceType == kStorageDeviceDisk && number->deviceNumber == device.diskNumber;
  }
  return false;
}

}  // namespace

// Compares the end of the path, dot included: "D:\a.ISO" matches ".iso", "D:\iso" does not.
std::optional<ImageType> ImageTypeOfPath(const std::wstring& path) {
  for (const ImageType& type : kImageTypes) {
    const std::wstring extension = type.extension;
    if (path.size() >= extension.size() &&
        EqualsIgnoringCase(path.substr(path.size() - extension.size()), extension))
      return type;
  }
  return std::nullopt;
}

std::uint64_t Fnv1a64(const unsigned char* bytes, std::size_t size) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= bytes[i];
    // The product wraps modulo 2^64, as the hash requires. Empty input returns the starting value.
    hash *= 1099511628211ULL;
  }
  return hash;
}

std::uint64_t MountKeyHash(const std::wstring& keyPath) {
  std::string bytes;
  bytes.reserve(keyPath.size() * 2);
  for (wchar_t c : keyPath) AppendUtf16Bytes(static_cast<std::uint32_t>(AsciiLower(c)), bytes);
  return Fnv1a64(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::wstring MountMutexName(const std::wstring& keyPath) {
  // The "Local\" prefix limits the mutex to the user's logon session.
  return L"Local\\QuorbitZip.Mount." + std::to_wstring(MountKeyHash(keyPath));
}

std::wstring ElevatedMountParameters(const std::wstring& imagePath) {
  // Quoting keeps a path with spaces one argument.
  return L"--no-elevate --mount " + QuotedArgument(imagePath);
}

std::wstring HexErrorText(std::uint32_t code) {
  wchar_t digits[16] = {};
  // A 32-bit code has at most eight digits, so 16 characters suffice.
  std::swprintf(digits, 16, L"%X", static_cast<unsigned int>(code));
  return L"0x" + std::wstring(digits);
}

// Tries A to Z in each pass and returns the first match. With 40 passes and 39 pauses of 250 ms it
// gives up after about 9.75 seconds of waiting.
std::wstring FindDriveOfDevice(const std::wstring& physicalPath, const DriveQueries& queries,
                               const std::function<void(std::uint32_t milliseconds)>& pause) {
  const DeviceName device = ParseDeviceName(physicalPath);
  if (device.kind == DeviceKind::kNone) return {};
  for (int pass = 1; pass <= kDriveSearchPasses; ++pass) {
    for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
      const std::wstring letterColon = std::wstring(1, letter) + L":";
      const std::wstring root = letterColon + L"\\";
      if (DriveBelongsTo(device, root, letterColon, queries)) return root;
    }
    if (pass < kDriveSearchPasses && pause) pause(kDriveSearchPauseMs);
  }
  return {};
}

}  // namespace qbzip
