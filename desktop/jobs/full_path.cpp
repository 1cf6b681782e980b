/*
 * Tells full paths from relative ones by their first characters alone, without touching the disk.
 */
#include "desktop/jobs/full_path.h"

namespace qbzip {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

bool IsFullPath(const std::wstring& path) {
  // The length is tested first, so a short path such as "C:" is not indexed past its end.
  if (path.size() >= 3 && path[1] == L':' && IsSeparator(path[2]) &&
      ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')))
    return true;
  return path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);  // UNC or device path
}

}  // namespace qbzip
