/*
 * Decides which of two list rows sorts first, giving false both ways for equal keys as a standard
 * sort requires.
 */
#include "desktop/window/list_row_order.h"

namespace qbzip {

bool ListRowLess(const ListRow& a, const ListRow& b, int column, int direction, const TextComparison& compare) {
  if (a.isFolder != b.isFolder) return a.isFolder;
  auto byText = [&](const std::wstring& x, const std::wstring& y) {
    if (!compare) return false;
    int order = compare(x, y);
    // Reduced to its sign first, so a large result can't overflow when multiplied. A result of 5
    // with direction -1 gives -1, so x comes first.
    int sign = order < 0 ? -1 : (order > 0 ? 1 : 0);
    return sign * direction < 0;
  };
  auto byNumber = [direction](std::int64_t x, std::int64_t y) { return direction < 0 ? x > y : x < y; };
  switch (column) {
    case 0: return byText(a.name, b.name);
    case 3: return byText(a.typeText, b.typeText);
    case 1: return byNumber(a.size, b.size);
    case 2: return byNumber(a.fileCount, b.fileCount);
    case 4: return byNumber(a.csize, b.csize);
    case 5: return byNumber(a.mtime, b.mtime);
    default: return false;
  }
}

}  // namespace qbzip
