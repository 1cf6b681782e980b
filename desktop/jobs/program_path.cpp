/*
 * Cuts a path before its last slash or backslash; a bare name gives ".".
 */
#include "desktop/jobs/program_path.h"

namespace qbzip {

std::wstring FolderOfPath(const std::wstring& path) {
  std::size_t cut = path.find_last_of(L"\\/");
  return cut == std::wstring::npos ? std::wstring(L".") : path.substr(0, cut);
}

}  // namespace qbzip
