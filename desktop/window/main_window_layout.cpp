/*
 * Turns client sizes, measured text widths and a DPI into pixel rectangles and limits; no state is
 * kept, so a result depends on the arguments alone. Fixed lengths go through ScaleLength, while
 * measured values are already pixels and are added unscaled. Results feed later calls: the row
 * height from BannerRow goes to Panes, as do FittedTreeWidth and ColumnsWidthNeeded, and
 * BandWidthNeeded goes to MinimumTrackSize. Saved placements take a separate path from
 * PlacementValuesUsable through PlacementRectOf to WorkAreaToScreen.
 */
#include "desktop/window/main_window_layout.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace qbzip {

int MulDivRounded(int a, int b, int c) {
  if (c == 0) return -1;
  const long long product = static_cast<long long>(a) * b;
  // Half the divisor is added to the magnitude and the sign put back last, so both signs round
  // alike: 26 at 120 DPI is 32.5 and gives 33, -26 gives -33. The 64-bit product cannot overflow.
  const long long half = std::llabs(static_cast<long long>(c)) / 2;
  const bool negative = (product < 0) != (c < 0);
  const long long magnitude = (std::llabs(product) + half) / std::llabs(static_cast<long long>(c));
  return static_cast<int>(negative ? -magnitude : magnitude);
}

int ScaleLength(int length, std::uint32_t dpi) { return MulDivRounded(length, static_cast<int>(dpi), 96); }

std::vector<Box> ToolbarButtonBoxes(const std::vector<int>& labelWidths, std::uint32_t dpi) {
  const int top = (ScaleLength(kToolbarBandHeight, dpi) - ScaleLength(52, dpi)) / 2;
  std::vector<Box> boxes;
  int x = ScaleLength(10, dpi);
  for (int labelWidth : labelWidths) {
    // At 96 DPI a 50 pixel label keeps the minimum 72 and an 80 pixel one gets 92, so the boxes
    // start at x 10 and 84.
    const int width = std::max(ScaleLength(72, dpi), ScaleLength(12, dpi) + labelWidth);
    boxes.push_back({x, top, width, ScaleLength(52, dpi)});
    x += width + ScaleLength(2, dpi);
  }
  return boxes;
}

Box FilterBoxBox(int clientWidth, std::uint32_t dpi, int toolbarRight) {
  const int gap = ScaleLength(8, dpi);
  int width = ScaleLength(220, dpi);
  // With a client width of 800 and a toolbar ending at 600, the full box would start at 572,
  // before 608, so it shrinks to 184 and starts at 608.
  if (toolbarRight > 0 && clientWidth - gap - width < toolbarRight + gap)
    width = std::max(ScaleLength(120, dpi), clientWidth - gap - (toolbarRight + gap));
  const int height = ScaleLength(26, dpi);
  return {clientWidth - width - gap, (ScaleLength(kToolbarBandHeight, dpi) - height) / 2, width, height};
}

int BandWidthNeeded(int toolbarRight, std::uint32_t dpi) {
  return toolbarRight + ScaleLength(8, dpi) + ScaleLength(120, dpi) + ScaleLength(8, dpi);
}

BannerBoxes BannerRow(int clientWidth, int acceptTextWidth, int laterTextWidth, std::uint32_t dpi,
                      int wrappedTextHeight) {
  const int margin = ScaleLength(8, dpi);
  const int gap = ScaleLength(6, dpi);
  const int accept = std::max(ScaleLength(176, dpi), ScaleLength(20, dpi) + acceptTextWidth);
  const int later = std::max(ScaleLength(64, dpi), ScaleLength(20, dpi) + laterTextWidth);
  const int rowTop = ScaleLength(kToolbarBandHeight, dpi) + ScaleLength(4, dpi);
  // The boxes' widths do not depend on the wrapped height, so a first call with 0 gives the text
  // width to measure at. A wrapped height of 64 at 96 DPI makes growth 16: the row becomes 72 and
  // the buttons move down 8.
  const int growth = std::max(0, wrappedTextHeight - ScaleLength(48, dpi));
  const int buttonTop = rowTop + ScaleLength(11, dpi) + growth / 2;
  const int buttonHeight = ScaleLength(26, dpi);
  BannerBoxes boxes;
  boxes.text = {margin, rowTop, clientWidth - 4 * margin - later - accept - gap, ScaleLength(48, dpi) + growth};
  boxes.accept = {clientWidth - 2 * margin - later - accept - gap, buttonTop, accept, buttonHeight};
  boxes.later = {clientWidth - later - margin, buttonTop, later, buttonHeight};
  boxes.rowHeight = ScaleLength(kBannerRowHeight, dpi) + growth;
  return boxes;
}

int PaneTop(int bannerRowHeight, std::uint32_t dpi) {
  return ScaleLength(kToolbarBandHeight, dpi) + ScaleLength(4, dpi) + std::max(0, bannerRowHeight);
}

PaneBoxes Panes(int clientWidth, int clientHeight, int statusHeight, int bannerRowHeight, int fittedTreeWidth,
                std::uint32_t dpi, int listWidthNeeded) {
  const int top = PaneTop(bannerRowHeight, dpi);
  const int height = clientHeight - top - statusHeight;
  const int gap = ScaleLength(2, dpi);
  int treeWidth = std::min(2 * clientWidth / 5, std::max(ScaleLength(170, dpi), fittedTreeWidth));
  // In a client 1000 wide at 96 DPI, a tree of 250 leaves the list 748; if the list needs 800, the
  // tree drops to 198. A tree already below 170 keeps its width, because `least` is never above
  // treeWidth.
  if (listWidthNeeded > 0 && clientWidth - treeWidth - gap < listWidthNeeded) {
    const int least = std::min(treeWidth, ScaleLength(170, dpi));
    treeWidth = std::max(least, clientWidth - gap - listWidthNeeded);
  }
  return {{0, top, treeWidth, height}, {treeWidth + gap, top, clientWidth - treeWidth - gap, height}};
}

int FittedTreeWidth(int widestTextRight, int frameWidth, int scrollBarWidth, std::uint32_t dpi) {
  // With 0, Panes falls back to its 170 minimum.
  if (widestTextRight <= 0) return 0;
  return widestTextRight + frameWidth + scrollBarWidth + ScaleLength(8, dpi);
}

ColumnWidths FitColumns(int clientWidth, const ColumnWidths& widestText, bool showSizes, bool showType,
                        int scrollBarWidth, std::uint32_t dpi, const ColumnWidths& headerText) {
  struct Bounds {
    int minimum;
    int maximum;
  };
  constexpr Bounds bounds[5] = {{160, 0}, {70, 110}, {70, 110}, {60, 170}, {110, 210}};
  const bool shown[5] = {true, showSizes, showSizes, showType, true};
  ColumnWidths widths{};
  for (int c = 1; c < 5; ++c) {
    if (!shown[c]) continue;
    // The table maximum is never below its minimum and a header can only raise it, so std::clamp
    // gets ordered limits. A header of 130 at 96 DPI lifts a maximum of 110 to 146.
    const int maximum = std::max(ScaleLength(bounds[c].maximum, dpi), headerText[c] + ScaleLength(16, dpi));
    widths[c] = std::clamp(widestText[c] + ScaleLength(16, dpi), ScaleLength(bounds[c].minimum, dpi), maximum);
  }
  const int rest = clientWidth - ScaleLength(2, dpi) - widths[1] - widths[2] - widths[3] - widths[4] - scrollBarWidth;
  widths[0] = std::max(ScaleLength(bounds[0].minimum, dpi), rest);
  return widths;
}

int ColumnsWidthNeeded(const ColumnWidths& widestText, bool showSizes, bool showType, int scrollBarWidth,
                       std::uint32_t dpi, const ColumnWidths& headerText) {
  // Columns 1 to 4 do not depend on the client width, so 0 will do; least[0] is ignored. The sum
  // adds the same 2 and scroll bar that FitColumns subtracts, so a list of this width gives the
  // name column exactly its clamped width.
  const ColumnWidths least = FitColumns(0, widestText, showSizes, showType, scrollBarWidth, dpi, headerText);
  int sum = ScaleLength(2, dpi) + scrollBarWidth +
            std::clamp(widestText[0] + ScaleLength(16, dpi), ScaleLength(160, dpi), ScaleLength(300, dpi));
  for (int c = 1; c < 5; ++c) sum += least[c];
  return sum;
}

// Clamped while still unsigned, so a huge stored value becomes 22 rather than a negative int.
int ListFontSize(std::uint32_t setting) { return static_cast<int>(std::clamp<std::uint32_t>(setting, 10, 22)); }

// A negative height asks CreateFontW for character height instead of cell height.
int FontHeight(int size, std::uint32_t dpi) { return -ScaleLength(size, dpi); }

MinimumSize MinimumTrackSize(std::uint32_t dpi, int clientWidthNeeded, int frameWidth) {
  const int width = clientWidthNeeded > 0 ? std::max(ScaleLength(720, dpi), clientWidthNeeded + frameWidth)
                                          : ScaleLength(720, dpi);
  return {width, ScaleLength(480, dpi)};
}

bool PlacementValuesUsable(const SavedPlacement& saved) {
  constexpr std::uint32_t useDefault = 0x80000000u;
  // The upper limits reject sizes that would be negative as signed values.
  return saved.x != useDefault && saved.y != useDefault && saved.width >= 400 && saved.width < 0x80000000u &&
         saved.height >= 300 && saved.height < 0x80000000u;
}

PlacementRect PlacementRectOf(const SavedPlacement& saved) {
  // Stored as DWORDs: a left or top below 0 comes back as a large value.
  const long long left = static_cast<std::int32_t>(saved.x);
  const long long top = static_cast<std::int32_t>(saved.y);
  // Edges are added in 64 bits and then clamped, so a far-off position cannot wrap. A stored x of
  // 0xFFFFFF38 is -200, and with a width of 800 the right edge is 600.
  auto edge = [](long long value) {
    return static_cast<int>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
  };
  return {edge(left), edge(top), edge(left + saved.width), edge(top + saved.height)};
}

PlacementRect WorkAreaToScreen(const PlacementRect& rect, int workAreaLeftOffset, int workAreaTopOffset) {
  return {rect.left + workAreaLeftOffset, rect.top + workAreaTopOffset, rect.right + workAreaLeftOffset,
          rect.bottom + workAreaTopOffset};
}

}  // namespace qbzip
