#include "desktop/jobs/split_pieces.h"

#include <windows.h>

#include "desktop/jobs/archive_recognition.h"
#include "desktop/jobs/win32_handles.h"

namespace qbzip {

namespace {

// The number of "<name>.NNN" (NNN from 001 to 999), letter case aside as the
// file system compares names; 0 for any other name.
int PieceNumberOf(const std::wstring& found, const std::wstring& name) {
  if (found.size() != name.size() + 4 || found[name.size()] != L'.') return 0;
  if (CompareStringOrdinal(found.c_str(), static_cast<int>(name.size()), name.c_str(), static_cast<int>(name.size()),
                           TRUE) != CSTR_EQUAL)
    return 0;
  int number = 0;
  for (std::size_t at = name.size() + 1; at < found.size(); ++at) {
    if (found[at] < L'0' || found[at] > L'9') return 0;
    number = number * 10 + (found[at] - L'0');
  }
  return number >= 1 && number <= kLastSplitPiece ? number : 0;
}

// Calls `visit` with the number of each piece of `output` that one directory
// search finds, until it returns false. The search pattern also finds
// shorter endings and 8.3 names; the long name decides.
template <typename Visit>
void ForEachSplitPiece(const std::wstring& output, Visit visit) {
  const std::wstring name = FileNameOfPath(output);
  WIN32_FIND_DATAW found{};
  UniqueFindHandle search(FindFirstFileExW((output + L".???").c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0));
  if (!search) return;
  do {
    const int number = PieceNumberOf(found.cFileName, name);
    if (number != 0 && !visit(number)) return;
  } while (FindNextFileW(search.get(), &found));
}

}  // namespace

bool SystemAnySplitPieceExists(const std::wstring& output) {
  bool any = false;
  ForEachSplitPiece(output, [&any](int) {
    any = true;
    return false;
  });
  return any;
}

}  // namespace qbzip
