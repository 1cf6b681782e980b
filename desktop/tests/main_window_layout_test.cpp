// The main window's geometry as numbers: toolbar, filter box, banner row,
// panes, the tree's fitted width, the list columns, the font-size clamp, the
// minimum size and the saved placement's checks and shift.
#include "desktop/window/main_window_layout.h"

#include <gtest/gtest.h>

namespace {

using qbzip::Box;

TEST(MainWindowLayout, ScalingRoundsAsTheSystemDoes) {
  const struct {
    int length;
    std::uint32_t dpi;
    int scaled;
  } cases[] = {
      {64, 96, 64}, {64, 120, 80}, {64, 144, 96}, {64, 192, 128}, {26, 120, 33},  // 32.5 rounds up
      {-8, 120, -10}, {170, 144, 255}, {1, 144, 2},                                // 1.5 rounds away from zero
  };
  for (const auto& c : cases) EXPECT_EQ(qbzip::ScaleLength(c.length, c.dpi), c.scaled) << c.length << "@" << c.dpi;
  EXPECT_EQ(qbzip::MulDivRounded(5, 3, -2), -8);
  EXPECT_EQ(qbzip::MulDivRounded(1, 1, 0), -1);
}

TEST(MainWindowLayout, ToolbarAndFilterBoxAtEachDpi) {
  // Labels 40 and 100 pixels wide: the first is held at the minimum width,
  // the second is its label plus 12.
  const struct {
    std::uint32_t dpi;
    Box first;
    Box second;
    Box filter;  // in an 800-pixel client
  } cases[] = {
      {96, {10, 6, 72, 52}, {84, 6, 112, 52}, {572, 19, 220, 26}},
      {120, {13, 7, 90, 65}, {106, 7, 115, 65}, {515, 23, 275, 33}},
      {144, {15, 9, 108, 78}, {126, 9, 118, 78}, {458, 28, 330, 39}},
      {192, {20, 12, 144, 104}, {168, 12, 144, 104}, {344, 38, 440, 52}},
  };
  for (const auto& c : cases) {
    const auto boxes = qbzip::ToolbarButtonBoxes({40, 100}, c.dpi);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], c.first) << c.dpi;
    EXPECT_EQ(boxes[1], c.second) << c.dpi;
    EXPECT_EQ(qbzip::FilterBoxBox(800, c.dpi), c.filter) << c.dpi;
    EXPECT_EQ(qbzip::FilterBoxBox(800, c.dpi, boxes[1].x + boxes[1].width), c.filter) << c.dpi << ": clear of it";
  }
  // A toolbar reaching under the box narrows it, never below 120.
  const struct {
    int toolbarRight;
    Box filter;
  } narrowed[] = {
      {564, {572, 19, 220, 26}},  // just clear
      {600, {608, 19, 184, 26}},
      {700, {672, 19, 120, 26}},  // overlapping still: the window's minimum width grows
  };
  for (const auto& c : narrowed) EXPECT_EQ(qbzip::FilterBoxBox(800, 96, c.toolbarRight), c.filter) << c.toolbarRight;
}

TEST(MainWindowLayout, PanesShareTheWidthAndMoveDownUnderTheBanner) {
  const struct {
    const char* what;
    int width;
    int fitted;
    int bannerRow;  // 0: no banner
    std::uint32_t dpi;
    int listNeeds;  // 0: not known
    int treeWidth;
    int top;
  } cases[] = {
      {"wide fitted tree held at 2/5", 800, 400, 0, 96, 0, 320, 68},
      {"narrow fitted tree raised to 170", 800, 100, 0, 96, 0, 170, 68},
      {"no fitted width", 800, 0, 0, 96, 0, 170, 68},
      {"banner shown", 800, 100, 56, 96, 0, 170, 124},
      {"banner at 144 DPI", 1200, 100, 84, 144, 0, 255, 186},
      {"a banner grown to its text", 800, 100, 88, 96, 0, 170, 156},
      {"fitted between the two", 1000, 300, 0, 96, 0, 300, 68},
      {"narrow window: 2/5 below 170", 300, 0, 0, 96, 0, 120, 68},
      // The list's columns need more than the tree leaves: the tree gives way.
      {"columns fit beside the tree", 1000, 500, 0, 96, 598, 400, 68},
      {"tree narrowed for the columns", 1000, 500, 0, 96, 617, 381, 68},
      {"tree not below 170 for them", 800, 500, 0, 96, 700, 170, 68},
      {"nor widened by a narrow list", 800, 100, 0, 96, 200, 170, 68},
      {"a tree already below 170 stays", 300, 0, 0, 96, 250, 120, 68},
      {"at 144 DPI", 1500, 800, 0, 144, 950, 547, 102},
  };
  for (const auto& c : cases) {
    const qbzip::PaneBoxes panes = qbzip::Panes(c.width, 600, 22, c.bannerRow, c.fitted, c.dpi, c.listNeeds);
    const int gap = qbzip::ScaleLength(2, c.dpi);
    EXPECT_EQ(panes.tree, (Box{0, c.top, c.treeWidth, 600 - c.top - 22})) << c.what;
    EXPECT_EQ(panes.list, (Box{c.treeWidth + gap, c.top, c.width - c.treeWidth - gap, 600 - c.top - 22})) << c.what;
  }
  EXPECT_EQ(qbzip::PaneTop(56, 96) - qbzip::PaneTop(0, 96), 56);
}

TEST(MainWindowLayout, BannerRowFromItsButtonTexts) {
  // Short texts keep the minimum widths (176 and 64); long ones grow by 20.
  const qbzip::BannerBoxes narrow = qbzip::BannerRow(1000, 100, 30, 96);
  EXPECT_EQ(narrow.accept, (Box{1000 - 16 - 64 - 176 - 6, 79, 176, 26}));
  EXPECT_EQ(narrow.later, (Box{1000 - 64 - 8, 79, 64, 26}));
  EXPECT_EQ(narrow.text, (Box{8, 68, 1000 - 32 - 64 - 176 - 6, 48}));
  const qbzip::BannerBoxes wide = qbzip::BannerRow(1000, 300, 80, 96);
  EXPECT_EQ(wide.accept.width, 320);
  EXPECT_EQ(wide.later.width, 100);
  EXPECT_EQ(wide.text.x + wide.text.width + 8, wide.accept.x) << "text ends before the accept button";
  EXPECT_EQ(wide.accept.x + wide.accept.width + 6 + 8, wide.later.x);
  EXPECT_EQ(wide.later.x + wide.later.width + 8, 1000);
  const qbzip::BannerBoxes scaled = qbzip::BannerRow(1500, 100, 30, 144);
  EXPECT_EQ(scaled.accept.width, 264);
  EXPECT_EQ(scaled.text.y, 102);
  EXPECT_EQ(narrow.rowHeight, 56);
  EXPECT_EQ(scaled.rowHeight, 84) << "the row scales";
}

TEST(MainWindowLayout, BannerRowGrowsToItsWrappedText) {
  // Wrapped text up to the usual 48 (three lines at 96 DPI) changes nothing;
  // five lines of 16 grow the text box and the row by 32 and keep the
  // buttons centred on the text.
  const struct {
    const char* what;
    int width;
    std::uint32_t dpi;
    int textHeight;
    int boxHeight;
    int rowHeight;
    int buttonTop;
  } cases[] = {
      {"not measured yet", 1000, 96, 0, 48, 56, 79},
      {"three lines", 1000, 96, 48, 48, 56, 79},
      {"five lines near the minimum width", 720, 96, 80, 80, 88, 95},
      {"an odd growth", 720, 96, 65, 65, 73, 87},
      {"three lines at 144 DPI", 1500, 144, 72, 72, 84, 119},
      {"five lines at 144 DPI", 1080, 144, 120, 120, 132, 143},
  };
  for (const auto& c : cases) {
    const qbzip::BannerBoxes row = qbzip::BannerRow(c.width, 100, 30, c.dpi, c.textHeight);
    EXPECT_EQ(row.text.height, c.boxHeight) << c.what;
    EXPECT_EQ(row.rowHeight, c.rowHeight) << c.what;
    EXPECT_EQ(row.accept.y, c.buttonTop) << c.what;
    EXPECT_EQ(row.later.y, c.buttonTop) << c.what;
    EXPECT_EQ(row.text.width, qbzip::BannerRow(c.width, 100, 30, c.dpi).text.width)
        << c.what << ": the width it was measured at is kept";
    EXPECT_EQ(row.text.y + row.text.height + qbzip::ScaleLength(8, c.dpi), row.text.y + row.rowHeight) << c.what;
  }
}

TEST(MainWindowLayout, FittedTreeWidth) {
  EXPECT_EQ(qbzip::FittedTreeWidth(0, 4, 17, 96), 0) << "an empty tree wants nothing";
  EXPECT_EQ(qbzip::FittedTreeWidth(150, 4, 17, 96), 179);
  EXPECT_EQ(qbzip::FittedTreeWidth(150, 4, 17, 144), 183);
}

TEST(MainWindowLayout, ColumnsFitTheirTextsWithinBounds) {
  using W = qbzip::ColumnWidths;
  const struct {
    const char* what;
    int client;
    W widest;
    bool sizes;
    bool type;
    std::uint32_t dpi;
    W expected;
  } cases[] = {
      {"short texts get the minimums", 800, {0, 20, 20, 20, 20}, true, true, 96, {800 - 2 - 70 - 70 - 60 - 110 - 17, 70, 70, 60, 110}},
      {"texts between the bounds", 900, {0, 70, 80, 100, 120}, true, true, 96, {900 - 2 - 86 - 96 - 116 - 136 - 17, 86, 96, 116, 136}},
      {"headers longer than the maximums", 1000, {0, 300, 300, 300, 300}, true, true, 96, {1000 - 2 - 110 - 110 - 170 - 210 - 17, 110, 110, 170, 210}},
      {"size columns off, type still fitted", 800, {0, 300, 300, 100, 20}, false, true, 96, {800 - 2 - 116 - 110 - 17, 0, 0, 116, 110}},
      {"type column off", 800, {0, 20, 20, 100, 20}, true, false, 96, {800 - 2 - 70 - 70 - 110 - 17, 70, 70, 0, 110}},
      {"name column never below 160", 300, {0, 20, 20, 20, 20}, true, true, 96, {160, 70, 70, 60, 110}},
      {"bounds scale at 192 DPI", 2000, {0, 20, 20, 20, 400}, true, true, 192, {2000 - 4 - 140 - 140 - 120 - 420 - 34, 140, 140, 120, 420}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(qbzip::FitColumns(c.client, c.widest, c.sizes, c.type, c.dpi == 96 ? 17 : 34, c.dpi), c.expected)
        << c.what;
}

TEST(MainWindowLayout, ColumnsNeverCutTheirOwnHeaders) {
  using W = qbzip::ColumnWidths;
  // Cells of 300 stay at the maximum; a header of 130 (a long translation)
  // widens its column to 146 at 96 DPI and 292 at 192; hidden stays hidden.
  EXPECT_EQ(qbzip::FitColumns(1000, {0, 300, 130, 130, 300}, true, true, 17, 96, {0, 60, 130, 130, 40}),
            (W{1000 - 2 - 110 - 146 - 146 - 210 - 17, 110, 146, 146, 210}));
  EXPECT_EQ(qbzip::FitColumns(2000, {0, 260, 20, 20, 20}, true, true, 34, 192, {0, 260, 20, 20, 20}),
            (W{2000 - 4 - 292 - 140 - 120 - 220 - 34, 292, 140, 120, 220}));
  EXPECT_EQ(qbzip::FitColumns(800, {0, 130, 130, 20, 20}, false, true, 17, 96, {0, 130, 130, 20, 20}),
            (W{800 - 2 - 60 - 110 - 17, 0, 0, 60, 110}));
}

TEST(MainWindowLayout, ColumnsWidthNeededShowsTheNames) {
  using W = qbzip::ColumnWidths;
  const struct {
    const char* what;
    W widest;  // [0]: the widest name with its icon
    W headers;
    bool sizes;
    bool type;
    std::uint32_t dpi;
    int scrollBar;
    int name;  // the name column's width at the width needed
  } cases[] = {
      {"short names keep the minimum", {0, 20, 20, 20, 20}, {}, true, true, 96, 17, 160},
      {"a longer name widens it", {180, 97, 87, 40, 135}, {0, 97, 87, 30, 30}, true, true, 96, 17, 196},
      {"very long names are cut at 300", {900, 20, 20, 20, 20}, {}, true, true, 96, 17, 300},
      {"size columns hidden", {100, 300, 300, 100, 20}, {}, false, true, 96, 17, 160},
      {"at 192 DPI", {400, 20, 20, 20, 400}, {}, true, true, 192, 34, 432},
  };
  for (const auto& c : cases) {
    const int needed = qbzip::ColumnsWidthNeeded(c.widest, c.sizes, c.type, c.scrollBar, c.dpi, c.headers);
    const W atNeeded = qbzip::FitColumns(needed, c.widest, c.sizes, c.type, c.scrollBar, c.dpi, c.headers);
    int sum = 0;
    for (int width : atNeeded) sum += width;
    EXPECT_EQ(atNeeded[0], c.name) << c.what;
    EXPECT_EQ(sum + qbzip::ScaleLength(2, c.dpi) + c.scrollBar, needed) << c.what << ": all columns fit";
    const W wider = qbzip::FitColumns(needed + 30, c.widest, c.sizes, c.type, c.scrollBar, c.dpi, c.headers);
    EXPECT_EQ(wider[0], atNeeded[0] + 30) << c.what << ": more room goes to the name";
  }
  // The Arabic list of the sample archive: headers 97/87 wide, dates 135.
  EXPECT_EQ(qbzip::ColumnsWidthNeeded({170, 97, 87, 56, 135}, true, true, 17, 96, {0, 97, 87, 30, 30}),
            2 + 17 + 186 + 113 + 103 + 72 + 151);
}

TEST(MainWindowLayout, FontSizesAndMinimumSize) {
  const struct {
    std::uint32_t setting;
    int size;
  } sizes[] = {{0, 10}, {8, 10}, {10, 10}, {12, 12}, {22, 22}, {30, 22}, {0xFFFFFFFFu, 22}};
  for (const auto& c : sizes) EXPECT_EQ(qbzip::ListFontSize(c.setting), c.size) << c.setting;
  EXPECT_EQ(qbzip::FontHeight(14, 96), -14);
  EXPECT_EQ(qbzip::FontHeight(14, 144), -21);
  EXPECT_EQ(qbzip::MinimumTrackSize(96).width, 720);
  EXPECT_EQ(qbzip::MinimumTrackSize(96).height, 480);
  EXPECT_EQ(qbzip::MinimumTrackSize(120).width, 900);
  EXPECT_EQ(qbzip::MinimumTrackSize(120).height, 600);
  // A toolbar of long labels (German) needs more than 720 for itself and a
  // filter box of 120; the frame is added to the client width.
  EXPECT_EQ(qbzip::BandWidthNeeded(700, 96), 836);
  EXPECT_EQ(qbzip::BandWidthNeeded(700, 144), 700 + 12 + 180 + 12);
  EXPECT_EQ(qbzip::MinimumTrackSize(96, 836, 16).width, 852);
  EXPECT_EQ(qbzip::MinimumTrackSize(96, 600, 16).width, 720) << "a short toolbar keeps 720";
  EXPECT_EQ(qbzip::MinimumTrackSize(96, 836, 16).height, 480);
}

TEST(MainWindowLayout, SavedPlacementChecks) {
  constexpr std::uint32_t useDefault = 0x80000000u;
  const struct {
    const char* what;
    qbzip::SavedPlacement saved;
    bool usable;
  } cases[] = {
      {"ordinary", {100, 100, 800, 600, 0}, true},
      {"399 wide", {100, 100, 399, 500, 0}, false},
      {"400 by 300 is enough", {100, 100, 400, 300, 0}, true},
      {"299 high", {100, 100, 800, 299, 0}, false},
      {"left never saved", {useDefault, 100, 800, 600, 0}, false},
      {"top never saved", {100, useDefault, 800, 600, 0}, false},
      {"nothing saved", {}, false},
      {"a width that is a negative number", {0, 0, 0xFFFFFF00u, 600, 0}, false},
      {"left of the main monitor", {static_cast<std::uint32_t>(-1500), 50, 800, 600, 0}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(qbzip::PlacementValuesUsable(c.saved), c.usable) << c.what;

  // Coordinates are signed: a window on a monitor to the left keeps them.
  EXPECT_EQ(qbzip::PlacementRectOf({static_cast<std::uint32_t>(-1500), 50, 800, 600, 1}),
            (qbzip::PlacementRect{-1500, 50, -700, 650}));
  // Huge values are held at the edge instead of wrapping round.
  EXPECT_EQ(qbzip::PlacementRectOf({0x7FFFFFF0u, 0, 800, 600, 0}).right, INT32_MAX);
}

TEST(MainWindowLayout, WorkAreaShift) {
  const qbzip::PlacementRect saved{100, 50, 900, 650};
  // Taskbar 40 high at the top, 60 wide at the left, or at the bottom (no shift).
  EXPECT_EQ(qbzip::WorkAreaToScreen(saved, 0, 40), (qbzip::PlacementRect{100, 90, 900, 690}));
  EXPECT_EQ(qbzip::WorkAreaToScreen(saved, 60, 0), (qbzip::PlacementRect{160, 50, 960, 650}));
  EXPECT_EQ(qbzip::WorkAreaToScreen(saved, 0, 0), saved);
}

}  // namespace
