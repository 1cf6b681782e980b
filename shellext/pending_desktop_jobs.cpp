// TODO: temporary, see pending_desktop_jobs.h.
#include "shellext/pending_desktop_jobs.h"

namespace qbzip {
int SniffArchive(const std::wstring&) { return 0; }
std::wstring FileNameOfPath(const std::wstring& path) {
  // Either separator counts; a path that ends in one gives an empty name, not the whole path.
  std::size_t cut = path.find_last_of(L"\\/");
  return cut == std::wstring::npos ? path : path.substr(cut + 1);
}
}  // namespace qbzip
