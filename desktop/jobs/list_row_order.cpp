/*
 * Decides which of two rows comes first, as a strict less-than for a sort. Both comparisons settle
 * folder against file before looking at the direction, then multiply the sign of the key
 * comparison by the sign of the direction.
 */
#include "desktop/jobs/list_row_order.h"

#include <cstdint>

namespace qbzip {
namespace {

int Sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }
// Compared rather than subtracted, since a 64-bit difference can overflow and need not fit an int.
int CompareNumbers(std::int64_t x, std::int64_t y) { return x < y ? -1 : (x > y ? 1 : 0); }

int CompareTexts(const std::wstring& x, const std::wstring& y, const TextComparison& compare) {
  // An empty function counts as equal; calling it would throw.
  return compare ? Sign(compare(x, y)) : 0;
}

}  // namespace

bool IsTextSortKey(int sortKey) { return sortKey == 0 || sortKey == 3; }

bool ListRowLess(const ListRow& a, const ListRow& b, int sortKey, int direction, const TextComparison& compare) {
  if (a.isFolder != b.isFolder) return a.isFolder;
  int order = 0;
  switch (sortKey) {
    case 0: order = CompareTexts(a.name, b.name, compare); break;
    case 3: order = CompareTexts(a.typeText, b.typeText, compare); break;
    case 1: order = CompareNumbers(a.size, b.size); break;
    case 2: order = CompareNumbers(a.fileCount, b.fileCount); break;
    case 4: order = CompareNumbers(a.csize, b.csize); break;
    case 5: order = CompareNumbers(a.mtime, b.mtime); break;
    default: break;
  }
  // Sizes 5 and 9 give order -1, which is true for direction 1 and false for -1; a zero on either
  // side is false.
  return order * Sign(direction) < 0;
}

bool ListRowLessByCollationKey(const ListRow& a, const std::string& keyOfA, const ListRow& b,
                               const std::string& keyOfB, int direction) {
  if (a.isFolder != b.isFolder) return a.isFolder;
  // std::string compares its bytes as unsigned, as sort keys are meant to be.
  return Sign(keyOfA.compare(keyOfB)) * Sign(direction) < 0;
}

}  // namespace qbzip
