// The main window's decisions without a window: the list's keys and the
// sort a column click gives.
#include "desktop/window/main_window_map.h"

#include <gtest/gtest.h>

namespace {

using qbzip::ArchiveShown;
using qbzip::ListKey;

// Each row is one call of ListKeyAction, which takes all it needs as arguments, so no window or
// keyboard is involved. Insert, Delete, F2 and F5 come in pairs, with and without an archive,
// because they act only on an open one; Ctrl+A and Enter have an action with none open.
TEST(MainWindowMap, ListKeys) {
  const struct {
    const char* what;
    std::uint16_t key;
    ArchiveShown archive;
    bool inSubfolder;
    bool control;
    bool escQuits;
    ListKey action;
  } cases[] = {
      {"Esc with setEscQuit 0", qbzip::kKeyEscape, ArchiveShown::Yes, false, false, false, ListKey::Nothing},
      {"Esc with setEscQuit 1", qbzip::kKeyEscape, ArchiveShown::No, false, false, true, ListKey::Close},
      {"A alone", qbzip::kKeyA, ArchiveShown::Yes, false, false, false, ListKey::Nothing},
      {"Ctrl+A", qbzip::kKeyA, ArchiveShown::No, false, true, false, ListKey::SelectAll},
      {"Backspace at the top", qbzip::kKeyBackspace, ArchiveShown::Yes, false, false, false, ListKey::Nothing},
      {"Backspace in a folder", qbzip::kKeyBackspace, ArchiveShown::Yes, true, false, false, ListKey::GoUp},
      {"Enter without an archive", qbzip::kKeyEnter, ArchiveShown::No, false, false, false, ListKey::Open},
      {"Insert without an archive", qbzip::kKeyInsert, ArchiveShown::No, false, false, false, ListKey::Nothing},
      {"Insert", qbzip::kKeyInsert, ArchiveShown::Yes, false, false, false, ListKey::AddFiles},
      {"Delete without an archive", qbzip::kKeyDelete, ArchiveShown::No, false, false, false, ListKey::Nothing},
      {"Delete", qbzip::kKeyDelete, ArchiveShown::Yes, false, false, false, ListKey::Delete},
      {"F2 without an archive", qbzip::kKeyF2, ArchiveShown::No, false, false, false, ListKey::Nothing},
      {"F2", qbzip::kKeyF2, ArchiveShown::Yes, false, false, false, ListKey::Rename},
      {"F5 without an archive", qbzip::kKeyF5, ArchiveShown::No, false, false, false, ListKey::Nothing},
      {"F5", qbzip::kKeyF5, ArchiveShown::Yes, false, false, false, ListKey::Reload},
      {"another key", 0x70 /* F1 */, ArchiveShown::Yes, true, true, true, ListKey::Nothing},
  };
  // The row's name goes into the failure text, and EXPECT_EQ carries on to the next row, so one
  // run shows every row that is wrong.
  for (const auto& c : cases)
    EXPECT_EQ(qbzip::ListKeyAction(c.key, c.archive, c.inSubfolder, c.control, c.escQuits), c.action) << c.what;
}

TEST(MainWindowMap, ColumnClicksSetTheSort) {
  using qbzip::SortOrder;
  // Each column's key; a new column starts ascending.
  const int keys[] = {0, 4, 1, 3, 5};
  for (int column = 0; column < 5; ++column) {
    // The sort before the click must be on another key. Column 3 has key 3, so starting it from
    // {3, -1} would reverse to {3, 1} and pass without showing that a new column starts ascending;
    // it starts from {0, 1} instead.
    const SortOrder fresh = column == 3 ? SortOrder{0, 1} : SortOrder{3, -1};
    EXPECT_EQ(qbzip::SortAfterColumnClick(fresh, column), (SortOrder{keys[column], 1})) << column;
  }
  // Date twice, then name.
  SortOrder order{0, 1};
  // Column 4 has key 5: the first click gives {5, 1}, the second only flips the direction, and the
  // click on name starts at 1 again instead of keeping the -1.
  order = qbzip::SortAfterColumnClick(order, 4);
  EXPECT_EQ(order, (SortOrder{5, 1}));
  order = qbzip::SortAfterColumnClick(order, 4);
  EXPECT_EQ(order, (SortOrder{5, -1}));
  order = qbzip::SortAfterColumnClick(order, 0);
  EXPECT_EQ(order, (SortOrder{0, 1}));
  // A column beyond the five sorts by name, reversing a name sort.
  EXPECT_EQ(qbzip::SortAfterColumnClick({0, 1}, 7), (SortOrder{0, -1}));
  // A negative column falls back to name too; the sort was on key 4, so name counts as new and
  // starts ascending.
  EXPECT_EQ(qbzip::SortAfterColumnClick({4, 1}, -1), (SortOrder{0, 1}));
}

}  // namespace
