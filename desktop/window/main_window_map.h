// The main window's decisions that need no window: which list key does what,
// and how a column click changes the sort. Portable, so they are checked as
// tables natively; MainWndProc carries them out.
#pragma once

#include <cstdint>

namespace qbzip {

enum class ListKey { Nothing, Close, SelectAll, GoUp, Open, AddFiles, Delete, Rename, Reload };
enum class ArchiveShown { No, Yes };

// The virtual-key codes the list answers (as in the Win32 headers).
inline constexpr std::uint16_t kKeyBackspace = 0x08;
inline constexpr std::uint16_t kKeyEnter = 0x0D;
inline constexpr std::uint16_t kKeyEscape = 0x1B;
inline constexpr std::uint16_t kKeyInsert = 0x2D;
inline constexpr std::uint16_t kKeyDelete = 0x2E;
inline constexpr std::uint16_t kKeyA = 0x41;
inline constexpr std::uint16_t kKeyF2 = 0x71;
inline constexpr std::uint16_t kKeyF5 = 0x74;

// A key pressed in the list. Esc closes only when escQuits; A only with
// Ctrl; Backspace only below the top level; Insert, Delete, F2 and F5 only
// while an archive is open; Enter always opens.
ListKey ListKeyAction(std::uint16_t key, ArchiveShown archive, bool inSubfolder, bool controlDown, bool escQuits);

struct SortOrder {
  std::int32_t key = 0;        // ListRowLess column
  std::int32_t direction = 1;  // +1 or -1
  bool operator==(const SortOrder&) const = default;
};
// Columns 0 to 4 (name, compressed size, size, type, date) sort by keys 0,
// 4, 1, 3, 5; any other column by name. The current key again reverses the
// direction; another key starts ascending.
SortOrder SortAfterColumnClick(SortOrder current, int column);

}  // namespace qbzip
