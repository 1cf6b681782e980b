#include "desktop/jobs/split_pieces.h"

#include <windows.h>

#include "desktop/jobs/archive_recognition.h"
#include "desktop/jobs/win32_handles.h"

namespace qbzip {

namespace {

// "<name>.NNN" with NNN from 001 to 999, letter case aside as the file
// system compares names. The search pattern also finds shorter endings and
// 8.3 names; the long name decides.
bool IsPieceOf(const std::wstring& found, const std::wstring& name) {
  if (found.size() != name.size() + 4 || found[name.size()] != L'.') return false;
  if (CompareStringOrdinal(found.c_str(), static_cast<int>(name.size()), name.c_str(), static_cast<int>(name.size()),
                           TRUE) != CSTR_EQUAL)
    return false;
  int number = 0;
  for (std::size_t at = name.size() + 1; at < found.size(); ++at) {
    if (found[at] < L'0' || found[at] > L'9') return false;
    number = number * 10 + (found[at] - L'0');
  }
  return number >= 1 && number <= kLastSplitPiece;
}

}  // namespace

bool SystemAnySplitPieceExists(const std::wstring& output) {
  const std::wstring name = FileNameOfPath(output);
  WIN32_FIND_DATAW found{};
  UniqueFindHandle search(FindFirstFileExW((output + L".???").c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0));
  if (!search) return false;
  do {
    if (IsPieceOf(found.cFileName, name)) return true;
  } while (FindNextFileW(search.get(), &found));
  return false;
}

}  // namespace qbzip
