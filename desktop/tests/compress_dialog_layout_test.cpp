// The new-archive dialog's geometry from rectangles: which controls a
// widened label or list takes along, how much a column grows for its
// translations, the rows that span the grown window and the frame brought
// back onto its monitor.
#include "desktop/jobs/compress_dialog_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace qbzip {
namespace {

using Rects = std::vector<LayoutRect>;

// The format row of the new-archive mode as created: label, format list
// (its rectangle holds its open list), middle label, split list, custom
// size; and the level label of the row below.
const Rects kFormatRow = {{16, 294, 106, 312}, {110, 290, 260, 490}, {280, 294, 360, 312},
                          {364, 290, 514, 530}, {520, 290, 576, 314}, {16, 326, 106, 344}};

// The widened control keeps its left edge and what follows it moves by the same amount, so the
// gaps stay: with 10 more, the label ends at 116 and the list starts at 120, still 4 apart. Rows
// are told apart by their tops, at most 8 pixels apart, because the rectangle of an open list
// reaches down over the rows below it.
TEST(CompressDialogLayout, AWidenedControlTakesWhatStandsRightOfItInItsRow) {
  const struct {
    const char* what;
    Rects rects;
    // Index of the control that grows. One past the end returns the rectangles unchanged, as do
    // zero and negative growth.
    std::size_t index;
    std::int32_t grow;
    Rects expected;
  } cases[] = {
      {"the label: the whole row moves, the row below stays", kFormatRow, 0, 10,
       {{16, 294, 116, 312}, {120, 290, 270, 490}, {290, 294, 370, 312}, {374, 290, 524, 530},
        {530, 290, 586, 314}, {16, 326, 106, 344}}},
      {"the split list: only the custom size right of it moves", kFormatRow, 3, 7,
       {{16, 294, 106, 312}, {110, 290, 260, 490}, {280, 294, 360, 312}, {364, 290, 521, 530},
        {527, 290, 583, 314}, {16, 326, 106, 344}}},
      {"no growth moves nothing", kFormatRow, 0, 0, kFormatRow},
      {"a shrink moves nothing", kFormatRow, 0, -5, kFormatRow},
      {"an index past the end moves nothing", kFormatRow, 9, 10, kFormatRow},
      {"tops 8 apart are one row, 9 apart are not", {{0, 100, 50, 120}, {60, 108, 90, 128}, {60, 109, 90, 129}}, 0,
       5, {{0, 100, 55, 120}, {65, 108, 95, 128}, {60, 109, 90, 129}}},
      {"above counts as below does", {{0, 100, 50, 120}, {60, 92, 90, 112}, {60, 91, 90, 111}}, 0, 5,
       {{0, 100, 55, 120}, {65, 92, 95, 112}, {60, 91, 90, 111}}},
      {"starting 2 pixels inside its right edge is right of it, 3 is not",
       {{0, 100, 50, 120}, {48, 100, 90, 120}, {47, 100, 90, 120}}, 0, 4,
       {{0, 100, 54, 120}, {52, 100, 94, 120}, {47, 100, 90, 120}}},
      {"what stands left of it stays", {{0, 100, 40, 120}, {50, 100, 90, 120}}, 1, 6,
       {{0, 100, 40, 120}, {50, 100, 96, 120}}},
  };
  for (const auto& c : cases) EXPECT_EQ(WidenedInRow(c.rects, c.index, c.grow), c.expected) << c.what;
}

// Growth is the largest of text width plus allowance minus box width, and never below 0. In the
// fourth case the boxes give 12, -18 and 17, so 17 wins although the text of 130 is the widest.
TEST(CompressDialogLayout, AColumnGrowsForItsWidestTextWithItsAllowance) {
  const struct {
    const char* what;
    // Each entry is the text's width, then the width of its box.
    std::vector<TextInBox> texts;
    // Room added to each text before it is compared: 88 with 2 just fits a box of 90, while 89
    // needs one pixel more.
    std::int32_t allowance;
    std::int32_t growth;
  } cases[] = {
      {"no texts", {}, 2, 0},
      {"every text fits", {{60, 90}, {88, 90}}, 2, 0},
      {"a text that fits only without its allowance", {{89, 90}}, 2, 1},
      {"the widest overflow decides, whichever box it is in", {{100, 90}, {130, 150}, {95, 80}}, 2, 17},
      {"a list's button counts", {{140, 150}}, 27, 17},
  };
  for (const auto& c : cases) EXPECT_EQ(ColumnGrowth(c.texts, c.allowance), c.growth) << c.what;
}

TEST(CompressDialogLayout, TheFullWidthRowsEndAtTheRightMargin) {
  // As created in the new-archive mode.
  const FullWidthRows created{{16, 34, 608, 214}, {16, 418, 608, 436}, {520, 444, 608, 472},
                              {424, 444, 512, 472}, {300, 224, 608, 242}};
  // Its right edge fixes where the summary starts, 12 pixels further on: 288 gives 300, and 350
  // gives 362. At 680 the start would be 692, past the right end at 684, so the summary keeps its
  // created rectangle.
  const LayoutRect remove{208, 220, 288, 246};
  const struct {
    const char* what;
    // The rows end 16 pixels before this width: 700 gives 684. The list, status and summary are
    // stretched to that edge, but the two buttons move with their width of 88 and the gap of 8
    // kept, giving 596 to 684 and 500 to 588. At 600 the buttons move left, while the list and
    // status keep their right edge at 608.
    std::int32_t clientWidth;
    LayoutRect remove;
    FullWidthRows expected;
  } cases[] = {
      {"as made: the buttons and the summary end at the margin", 624, remove,
       {{16, 34, 608, 214}, {16, 418, 608, 436}, {520, 444, 608, 472}, {424, 444, 512, 472},
        {300, 224, 608, 242}}},
      {"a window grown to its texts", 700, remove,
       {{16, 34, 684, 214}, {16, 418, 684, 436}, {596, 444, 684, 472}, {500, 444, 588, 472},
        {300, 224, 684, 242}}},
      {"a Remove button widened by its text pushes the summary's start", 700, {208, 220, 350, 246},
       {{16, 34, 684, 214}, {16, 418, 684, 436}, {596, 444, 684, 472}, {500, 444, 588, 472},
        {362, 224, 684, 242}}},
      {"no room after Remove: the summary stays", 700, {208, 220, 680, 246},
       {{16, 34, 684, 214}, {16, 418, 684, 436}, {596, 444, 684, 472}, {500, 444, 588, 472},
        {300, 224, 608, 242}}},
      {"a list already past the margin is not narrowed", 600, remove,
       {{16, 34, 608, 214}, {16, 418, 608, 436}, {496, 444, 584, 472}, {400, 444, 488, 472},
        {300, 224, 584, 242}}},
      {"the summary starts no further left than the margin", 700, {-20, 220, -10, 246},
       {{16, 34, 684, 214}, {16, 418, 684, 436}, {596, 444, 684, 472}, {500, 444, 588, 472},
        {16, 224, 684, 242}}},
  };
  for (const auto& c : cases) {
    const FullWidthRows got = StretchedToWidth(c.clientWidth, created, c.remove);
    // Compared one by one, so a failure tells which of the rectangles is wrong.
    EXPECT_EQ(got.list, c.expected.list) << c.what;
    EXPECT_EQ(got.status, c.expected.status) << c.what;
    EXPECT_EQ(got.start, c.expected.start) << c.what;
    EXPECT_EQ(got.cancel, c.expected.cancel) << c.what;
    EXPECT_EQ(got.summary, c.expected.summary) << c.what;
  }
}

// The frame is shifted and never resized. The left and top edges win when it cannot fit: aligning
// the frame of width 2200 to the right edge at 1920 would put its left at -280, so it is placed at
// 0 and hangs over the right and bottom instead.
TEST(CompressDialogLayout, AFrameOffItsMonitorComesBackOntoTheWorkArea) {
  const LayoutRect work{0, 0, 1920, 1040};  // the taskbar below
  // Starts at 1920, so this catches clamping against 0 or against a width instead of an edge: a
  // left of 1800 must become 1920, and a right of 3440 moves back by 240 to 3200.
  const LayoutRect second{1920, 0, 3200, 1024};
  const struct {
    const char* what;
    LayoutRect frame, work, expected;
  } cases[] = {
      {"inside: stays", {100, 100, 740, 645}, work, {100, 100, 740, 645}},
      {"past the right edge", {1500, 100, 2140, 645}, work, {1280, 100, 1920, 645}},
      {"past the bottom, under the taskbar", {100, 700, 740, 1245}, work, {100, 495, 740, 1040}},
      {"past both", {1500, 700, 2140, 1245}, work, {1280, 495, 1920, 1040}},
      {"above and left of it", {-50, -30, 590, 515}, work, {0, 0, 640, 545}},
      {"larger than the work area: its top-left corner on it", {-100, -100, 2100, 1200}, work,
       {0, 0, 2200, 1300}},
      {"on a second monitor, past its right edge", {2800, 100, 3440, 645}, second, {2560, 100, 3200, 645}},
      {"on a second monitor, left of it", {1800, 100, 2440, 645}, second, {1920, 100, 2560, 645}},
  };
  for (const auto& c : cases) EXPECT_EQ(OntoWorkArea(c.frame, c.work), c.expected) << c.what;
}

}  // namespace
}  // namespace qbzip
