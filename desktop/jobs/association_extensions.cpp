/*
 * Looks extensions up in fixed lists by a linear search, which both the choice of ProgId and the
 * filtering of associable extensions go through.
 */
#include "desktop/jobs/association_extensions.h"

#include <algorithm>

#include "desktop/jobs/archive_recognition.h"

namespace qbzip {

namespace {

template <std::size_t N>
bool IsListed(const std::array<const wchar_t*, N>& list, const std::wstring& extension) {
  // Compares the text, since one side is a std::wstring, and not the pointers.
  return std::any_of(list.begin(), list.end(), [&](const wchar_t* entry) { return extension == entry; });
}

}  // namespace

bool IsDiskImageExt(const std::wstring& extension) { return IsListed(DiskImageExtensions, extension); }

// ".iso" gives kDiskImageProgId; ".ISO" or an unlisted extension gives kArchiveProgId.
std::wstring ProgIdForExtension(const std::wstring& extension) {
  return IsDiskImageExt(extension) ? kDiskImageProgId : kArchiveProgId;
}

std::vector<std::wstring> AssociableExtensions(const std::vector<std::wstring>& extensions) {
  std::vector<std::wstring> associable;
  for (const std::wstring& extension : extensions) {
    if (IsListed(AssociationExtensions, extension) && IsListed(SingleArchiveExtensions, extension))
      associable.push_back(extension);
  }
  return associable;
}

}  // namespace qbzip
