// The main window's geometry as arithmetic over numbers: the toolbar, the
// filter box, the banner row, the panes, the tree's fitted width, the list
// columns, the list font size, the minimum size and the saved placement.
// Lengths are given at 96 DPI and scaled to the window's DPI here; results
// are pixels. The window code measures texts and asks the system, then
// calls these.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace qbzip {

struct Box {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Box&) const = default;
};

// n * dpi / 96, rounded half away from zero (as MulDiv).
int ScaleLength(int length, std::uint32_t dpi);
// a * b / c rounded half away from zero; -1 when c is 0 (as MulDiv).
int MulDivRounded(int a, int b, int c);

inline constexpr int kToolbarBandHeight = 64;  // 96-DPI units
inline constexpr int kBannerRowHeight = 56;  // with a text box 48 high

// One box per toolbar button from its label's pixel width: from x 10, 2
// apart, 52 high, centred in the band, at least 72 wide.
std::vector<Box> ToolbarButtonBoxes(const std::vector<int>& labelWidths, std::uint32_t dpi);
// 220 by 26, 8 from the right edge, centred in the band; narrower, down to
// 120, when the toolbar (ending at `toolbarRight`, 0: not known) would
// reach under it.
Box FilterBoxBox(int clientWidth, std::uint32_t dpi, int toolbarRight = 0);
// The client width the band needs: the toolbar, then the filter box at 120
// with 8 on either side (long translations of the button labels).
int BandWidthNeeded(int toolbarRight, std::uint32_t dpi);

struct BannerBoxes {
  Box text;
  Box accept;
  Box later;
  int rowHeight = 0;  // what the row takes below the band, the pane tops move down by it
};
// The banner row below the band, from the two buttons' text widths and the
// height of the text wrapped at the text box's width (0 before it is
// measured). The text box is 48 high and the row 56 unless the wrapped text
// needs more (a long translation in a narrow window): then both grow by the
// difference and the buttons stay centred on the text.
BannerBoxes BannerRow(int clientWidth, int acceptTextWidth, int laterTextWidth, std::uint32_t dpi,
                      int wrappedTextHeight = 0);

struct PaneBoxes {
  Box tree;
  Box list;
};
// Top of the panes: below the band, and below the banner row (its height in
// pixels, 0 when it is hidden).
int PaneTop(int bannerRowHeight, std::uint32_t dpi);
// Tree and list side by side between the band (and banner) and the status
// bar. The tree takes 2/5 of the width, but no more than the larger of 170
// (scaled) and the fitted width. When the list would be narrower than the
// width its columns need (ColumnsWidthNeeded; 0: not known), the tree gives
// way down to 170 rather than the list scroll sideways or cut its names.
PaneBoxes Panes(int clientWidth, int clientHeight, int statusHeight, int bannerRowHeight, int fittedTreeWidth,
                std::uint32_t dpi, int listWidthNeeded = 0);
// The tree's wanted width from the widest right edge of its visible items'
// texts: plus its frame, a vertical scroll bar and 8 (scaled); 0 when no
// item has a width.
int FittedTreeWidth(int widestTextRight, int frameWidth, int scrollBarWidth, std::uint32_t dpi);

// The five list columns: name, compressed size, size, type, date.
using ColumnWidths = std::array<int, 5>;
// widestText[c] is the widest header or cell text of column c (1 to 4; [0]
// unused here), headerText[c] the width of its header alone. A hidden column gets
// 0; a shown one is kept within its bounds, except that it is never made
// narrower than its own header (a long translation such as "Komprimierte
// Größe" widens its column past the maximum rather than be cut). The name
// column takes the rest, at least 160 (scaled).
ColumnWidths FitColumns(int clientWidth, const ColumnWidths& widestText, bool showSizes, bool showType,
                        int scrollBarWidth, std::uint32_t dpi, const ColumnWidths& headerText = {});
// The list width at which every column fits without a horizontal scroll bar
// and the name column shows its names: widestText[0] is the widest name with
// its icon, given 16 (scaled) more, at least 160 and at most 300 (longer
// names are cut rather than take the whole list).
int ColumnsWidthNeeded(const ColumnWidths& widestText, bool showSizes, bool showType, int scrollBarWidth,
                       std::uint32_t dpi, const ColumnWidths& headerText = {});

// setListPt clamped to 10..22.
int ListFontSize(std::uint32_t setting);
// CreateFontW's height for a size in 96-DPI points-as-pixels.
int FontHeight(int size, std::uint32_t dpi);

struct MinimumSize {
  int width = 0;
  int height = 0;
};
// 720 by 480, scaled; wider when the client area needs more
// (`clientWidthNeeded` plus the frame, the window's width less its client's).
MinimumSize MinimumTrackSize(std::uint32_t dpi, int clientWidthNeeded = 0, int frameWidth = 0);

// The placement values as stored (REG_DWORD each).
struct SavedPlacement {
  std::uint32_t x = 0x80000000u;  // CW_USEDEFAULT
  std::uint32_t y = 0x80000000u;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t maximized = 0;
};
// The rectangle a saved placement stands for, left/top/right/bottom; the
// coordinates are signed (a monitor left of or above the main one).
struct PlacementRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const PlacementRect&) const = default;
};
// Whether the stored values can be used at all (a monitor must also hold the
// rectangle): neither coordinate CW_USEDEFAULT, at least 400 by 300.
bool PlacementValuesUsable(const SavedPlacement& saved);
PlacementRect PlacementRectOf(const SavedPlacement& saved);
// The saved rectangle is in work-area coordinates (the normal position
// GetWindowPlacement gives): on screen it lies shifted by the work area's
// offset from its monitor's corner, e.g. a taskbar at the top or left.
PlacementRect WorkAreaToScreen(const PlacementRect& rect, int workAreaLeftOffset, int workAreaTopOffset);

}  // namespace qbzip
