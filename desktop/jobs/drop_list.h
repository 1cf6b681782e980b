// The names of a dropped-file block (CF_HDROP, WM_DROPFILES): a DROPFILES
// header, then the names, each ended by a terminator, the list by a second
// one; UTF-16 when the header's fWide is set, else ANSI. Read in one walk
// of the block: DragQueryFileW walks the list from its start for every
// index, so a selection of n names took time of the order of n squared.
// Both the shell extension and the main window read drops through here.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace qbzip {

// One name of the list: its first byte in the block and its length in
// characters (bytes for ANSI names, UTF-16 units for wide ones).
struct DropListName {
  std::size_t offset = 0;
  std::size_t length = 0;
};

struct DropListLayout {
  bool wide = false;
  // In list order; a name of length 0 (a list that begins with a
  // terminator) is left out, as DragQueryFileW gives it no characters.
  std::vector<DropListName> names;
};

// Walks the block of `size` bytes once. False, with no names, when the
// block is malformed: shorter than the header, names that start outside it,
// or no second terminator inside it (a wide list whose last unit would
// reach past the block counts as unterminated). Reads nothing outside the
// block. An empty list is the two terminators alone.
bool WalkDropList(const unsigned char* bytes, std::size_t size, DropListLayout& layout);

#if defined(_WIN32)
// The names of a drop block in global memory (an HDROP is one), ANSI names
// converted from the ANSI code page, as DragQueryFileW converts them. False,
// with no names, when the memory cannot be locked or the block is malformed.
// The block itself is left as it is: finishing a drop stays with the caller.
bool ReadDropNames(HGLOBAL block, std::vector<std::wstring>& names);
#endif

}  // namespace qbzip
