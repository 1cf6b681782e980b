// The new-archive dialog's rules apart from its window: the rows of its
// list, the piece sizes typed or stored, and the size summary.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qbzip {

// One row of the dialog's list. No two items share a path (exact compare).
struct CompressItem {
  std::wstring path;
  std::int64_t size = 0;  // bytes; 0 for a folder or unreadable attributes
  bool isFolder = false;
};

// A custom piece size typed in mebibytes: its bytes, or -1 when the text is
// empty, 0 or holds anything but digits. Reading stops once the number
// passes 1,048,576 (more is no sensible piece size, and it cannot overflow).
std::int64_t CustomSplitBytes(const std::wstring& text);

// The stored default piece size (setDefSplit) read as a signed decimal the
// C library's way; 0 when it is no number, out of range or not above 0.
std::int64_t StoredSplitBytes(const std::wstring& stored);

// "압축할 파일 크기: …" with " + 폴더 N개" when folders are among the items;
// empty for no items.
std::wstring CompressItemsSummary(const std::vector<CompressItem>& items);

// A control text with its "(X)" letter made the control's access key
// ("(&X)", Alt+X); a translation without such a letter, or one read right
// to left, gets none. Other "&" are doubled so that they show as they are.
std::wstring WithAccessKey(const std::wstring& text);

// What a column of the list needs: `least` at any rate (its heading),
// `wanted` to show its widest cell whole.
struct ColumnNeed {
  std::int32_t least = 0;
  std::int32_t wanted = 0;
};

// The columns' widths across `available` pixels of the list. Each gets at
// least its `least`; the room beyond goes to the columns whose cells would
// be cut, the first column first (a name before its size and its path), as
// far as it reaches, and what is left after that to the last column, so
// that together they fill the list.
std::vector<std::int32_t> ShareColumnWidths(std::int32_t available, const std::vector<ColumnNeed>& columns);

}  // namespace qbzip
