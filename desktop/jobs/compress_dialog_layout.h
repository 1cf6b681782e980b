// The new-archive dialog's geometry as arithmetic over rectangles, apart
// from any window: the height of its frame in each mode, a row that makes
// room for a widened control, how much a column must grow for its texts,
// the controls that span the grown window, and the frame kept on its
// monitor. The window code measures texts and reads rectangles, then calls
// these; rectangles are in the dialog's client coordinates, read left to
// right also in a mirrored window.
#pragma once

#include <cstdint>
#include <vector>

#include "desktop/jobs/dialog_layout.h"

namespace qbzip {

// The top of the level row (and of the rows below it): lower in the
// new-archive mode, which has the format row above it.
std::int32_t CompressDialogRowsTop(bool createNew);
// The frame's height before the fit to the texts: the buttons' row, the
// margin below it and the caption.
std::int32_t CompressDialogFrameHeight(bool createNew, std::int32_t captionHeight);

// `rects` after the one at `index` grew `grow` pixels wider and everything
// right of it in its row moved along. A row is what starts within 8 pixels
// of the control's top (rows are 32 apart, labels sit 4 lower than their
// boxes, and a drop-down list's rectangle may include its list, so only
// tops count); right of it is what starts at its right edge or later (2
// pixels of overlap allowed). Nothing moves for a `grow` of 0 or less.
std::vector<LayoutRect> WidenedInRow(std::vector<LayoutRect> rects, std::size_t index, std::int32_t grow);

// One text of a column and the width of the control it stands in.
struct TextInBox {
  std::int32_t textWidth = 0;  // drawn on one line in the dialog's font
  std::int32_t boxWidth = 0;
};
// How much wider a column must be for its widest text plus `allowance`
// (a label's 2 pixels, a drop-down list's button); 0 when all fit.
std::int32_t ColumnGrowth(const std::vector<TextInBox>& texts, std::int32_t allowance);

struct FullWidthRows {
  LayoutRect list, status, start, cancel, summary;
};
// The list and the status line reach the right margin (16 pixels) when
// they end before it, Start and Cancel move together so that Start ends at
// it, and the size summary runs from 12 pixels after Remove (16 at least)
// to it when that leaves it any width.
FullWidthRows StretchedToWidth(std::int32_t clientWidth, const FullWidthRows& rows, const LayoutRect& remove);

// Where a frame goes to lie inside the monitor's work area: moved left and
// up by what sticks out on the right and at the bottom, then never left of
// or above the work area (a frame larger than it keeps its top-left corner
// on it). Only the position changes.
LayoutRect OntoWorkArea(const LayoutRect& frame, const LayoutRect& work);

}  // namespace qbzip
