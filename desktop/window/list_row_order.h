// The order of the entry list's rows: folders first whatever the direction,
// then the sort column.
#pragma once

#include "desktop/jobs/archive_tree.h"

namespace qbzip {

// Column 0 compares name and 3 typeText with `compare` (less when its result
// times `direction` is negative); 1 size, 2 fileCount, 4 csize, 5 mtime as
// signed numbers (smaller first for direction +1, larger first for -1). Equal
// keys and other columns give false.
bool ListRowLess(const ListRow& a, const ListRow& b, int column, int direction, const TextComparison& compare);

}  // namespace qbzip
