/*
 * Maps a list key or a column click to a result without touching a window or keeping state; the
 * caller passes in the current situation and carries out what comes back.
 */
#include "desktop/window/main_window_map.h"

namespace qbzip {

ListKey ListKeyAction(std::uint16_t key, ArchiveShown archive, bool inSubfolder, bool controlDown, bool escQuits) {
  const bool open = archive == ArchiveShown::Yes;
  switch (key) {
    case kKeyEscape: return escQuits ? ListKey::Close : ListKey::Nothing;
    case kKeyA: return controlDown ? ListKey::SelectAll : ListKey::Nothing;
    case kKeyBackspace: return inSubfolder ? ListKey::GoUp : ListKey::Nothing;
    case kKeyEnter: return ListKey::Open;
    case kKeyInsert: return open ? ListKey::AddFiles : ListKey::Nothing;
    case kKeyDelete: return open ? ListKey::Delete : ListKey::Nothing;
    case kKeyF2: return open ? ListKey::Rename : ListKey::Nothing;
    case kKeyF5: return open ? ListKey::Reload : ListKey::Nothing;
    default: return ListKey::Nothing;
  }
}

SortOrder SortAfterColumnClick(SortOrder current, int column) {
  constexpr std::int32_t keyOfColumn[5] = {0, 4, 1, 3, 5};
  const std::int32_t key = column >= 0 && column < 5 ? keyOfColumn[column] : 0;
  // Clicking column 1 gives key 4 ascending, and clicking it again gives key 4 with direction -1.
  // A column outside 0 to 4 counts as key 0, so it reverses a sort already on key 0.
  if (key == current.key) return {key, -current.direction};
  return {key, 1};
}

}  // namespace qbzip
