/*
 * Finds the names in a dropped-file block as offsets and lengths, without copying them. The header
 * gives the start of the list and the character size; one loop then steps through it unit by unit
 * until two terminators stand together.
 */
#include "desktop/jobs/drop_list.h"

#include <cstdint>

namespace qbzip {
namespace {

// DROPFILES: pFiles (DWORD), pt (two LONGs), fNC (BOOL), fWide (BOOL),
// little-endian.
constexpr std::size_t kHeaderSize = 20;
constexpr std::size_t kNamesOffsetField = 0;
constexpr std::size_t kWideField = 16;

std::uint32_t ReadLittle32(const unsigned char* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

}  // namespace

bool WalkDropList(const unsigned char* bytes, std::size_t size, DropListLayout& layout) {
  layout = {};
  if (bytes == nullptr || size < kHeaderSize) return false;
  const std::size_t start = ReadLittle32(bytes + kNamesOffsetField);
  if (start < kHeaderSize || start >= size) return false;
  const bool wide = ReadLittle32(bytes + kWideField) != 0;
  const std::size_t unit = wide ? 2 : 1;

  std::size_t nameStart = start;
  bool previousWasTerminator = false;
  // `at` never passes `size`, so the subtraction cannot wrap.
  for (std::size_t at = start; size - at >= unit; at += unit) {
    const bool terminator = bytes[at] == 0 && (unit == 1 || bytes[at + 1] == 0);
    if (terminator) {
      if (previousWasTerminator) {
        layout.wide = wide;
        return true;
      }
      // For a wide "ab" at offset 20 the terminator at 24 gives {20, 2}, and the one at 26 ends
      // the walk.
      if (at > nameStart) layout.names.push_back({nameStart, (at - nameStart) / unit});
      nameStart = at + unit;
    }
    previousWasTerminator = terminator;
  }
  layout.names.clear();
  return false;
}

}  // namespace qbzip
