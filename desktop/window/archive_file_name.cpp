/*
 * Finds the last component of a path by cutting trailing separators and then searching back for
 * the one before it; a path without such a component comes back unchanged.
 */
#include "desktop/window/archive_file_name.h"

namespace qbzip {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// "\\server\share" with nothing after the share (separators already cut).
bool IsUncRoot(const std::wstring& path, std::size_t end) {
  if (end < 3 || !IsSeparator(path[0]) || !IsSeparator(path[1]) || IsSeparator(path[2])) return false;
  int separators = 0;
  for (std::size_t i = 2; i < end; ++i) separators += IsSeparator(path[i]) ? 1 : 0;
  // "\\server\share" has one separator after the leading pair; "\\server\share\a.zip" has two and
  // is no root.
  return separators <= 1;
}

}  // namespace

std::wstring ArchiveFileName(const std::wstring& path) {
  std::size_t end = path.size();
  while (end > 0 && IsSeparator(path[end - 1])) --end;
  if (end == 0 || IsUncRoot(path, end)) return path;
  std::size_t start = path.find_last_of(L"\\/", end - 1);
  start = start == std::wstring::npos ? 0 : start + 1;
  if (start == 0 && end >= 2 && path[1] == L':') start = 2;
  // "C:" gives start 2 and end 2, so nothing is left to cut out.
  if (start >= end) return path;
  return path.substr(start, end - start);
}

}  // namespace qbzip
