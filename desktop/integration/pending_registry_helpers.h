// TODO: temporary stand-ins for the shared registry and file helpers; to be
// replaced by their real header as soon as it is on main.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "desktop/jobs/archive_recognition.h"

namespace qbzip {

struct RegStringRead {
  int status = 2;  // 0 read, 1 key or value missing, 2 any other failure
  std::wstring value;
};

inline constexpr std::array<const wchar_t*, 1> DiskImageExtensions = {L".iso"};

inline bool IsDiskImageExt(const std::wstring& extension) {
  for (const wchar_t* image : DiskImageExtensions)
    if (extension == image) return true;
  return false;
}

inline std::wstring ProgIdForExtension(const std::wstring& extension) {
  return IsDiskImageExt(extension) ? L"QuorbitZip.Iso" : L"QuorbitZip.Archive";
}

}  // namespace qbzip
