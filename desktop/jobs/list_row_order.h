// The order of the entry list's rows: folders first whatever the direction,
// then the sort key.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qbzip {

// A row of the entry list.
struct ListRow {
  std::wstring path;
  std::wstring name;
  bool isFolder = false;
  std::int64_t size = 0;
  std::int64_t fileCount = 0;  // 0 for files
  std::wstring typeText;
  std::int64_t csize = -1;
  std::int64_t mtime = 0;
};

using TextComparison = std::function<int(const std::wstring&, const std::wstring&)>;

// Sort keys: 0 name and 3 type text by `compare`; 1 size, 2 file count,
// 4 compressed size (-1, unknown, before every known size), 5 modification
// time as signed numbers. `a` comes first when the comparison's sign times
// `direction` (+1 ascending, -1 descending) is negative; equal keys and
// other sort keys never order, so a stable sort keeps the listing order.
bool ListRowLess(const ListRow& a, const ListRow& b, int sortKey, int direction, const TextComparison& compare);

// True for the sort keys compared as texts (name, type text).
bool IsTextSortKey(int sortKey);

// ListRowLess for a text sort key when the texts are given by their
// collation keys (byte order of the keys is the collation's order).
bool ListRowLessByCollationKey(const ListRow& a, const std::string& keyOfA, const ListRow& b,
                               const std::string& keyOfB, int direction);

}  // namespace qbzip
