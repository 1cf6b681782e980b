/*
 * Works out the dialog's rectangles from numbers alone, keeping no state and returning new values
 * instead of changing the caller's. ColumnGrowth turns measured texts into an amount, which
 * WidenedInRow applies to one control and its neighbours. StretchedToWidth and OntoWorkArea come
 * later, when the window has its final size.
 */
#include "desktop/jobs/compress_dialog_layout.h"

#include <algorithm>
#include <cstdlib>

namespace qbzip {
namespace {

LayoutRect Shifted(LayoutRect rect, std::int32_t dx, std::int32_t dy) {
  rect.left += dx;
  rect.right += dx;
  rect.top += dy;
  rect.bottom += dy;
  return rect;
}

}  // namespace

std::int32_t CompressDialogRowsTop(bool createNew) { return createNew ? 322 : 286; }

// The 122 is the buttons' offset in CreateControls, so the two must change together. A new archive
// gives 322 + 122 + 78 = 522 plus the caption.
std::int32_t CompressDialogFrameHeight(bool createNew, std::int32_t captionHeight) {
  return (CompressDialogRowsTop(createNew) + 122) + 78 + captionHeight;
}

std::vector<LayoutRect> WidenedInRow(std::vector<LayoutRect> rects, std::size_t index, std::int32_t grow) {
  if (grow <= 0 || index >= rects.size()) return rects;
  // A copy, so that the others are compared with the old right edge even after the entry at
  // `index` has grown.
  const LayoutRect widened = rects[index];
  for (std::size_t k = 0; k < rects.size(); ++k) {
    LayoutRect& rect = rects[k];
    const bool sameRow = std::abs(rect.top - widened.top) <= 8;
    if (k == index) {
      rect.right += grow;
    } else if (sameRow && rect.left >= widened.right - 2) {
      rect = Shifted(rect, grow, 0);
    }
  }
  return rects;
}

std::int32_t ColumnGrowth(const std::vector<TextInBox>& texts, std::int32_t allowance) {
  std::int32_t growth = 0;
  for (const TextInBox& text : texts) growth = std::max(growth, text.textWidth + allowance - text.boxWidth);
  return growth;
}

FullWidthRows StretchedToWidth(std::int32_t clientWidth, const FullWidthRows& rows, const LayoutRect& remove) {
  FullWidthRows stretched = rows;
  const std::int32_t right = clientWidth - 16;
  for (LayoutRect* rect : {&stretched.list, &stretched.status}) rect->right = std::max(rect->right, right);
  // With a client width of 700, Start moves from 608 to 684 and Cancel follows by the same 76.
  const std::int32_t shift = right - rows.start.right;
  stretched.start = Shifted(rows.start, shift, 0);
  stretched.cancel = Shifted(rows.cancel, shift, 0);
  const std::int32_t left = std::max(remove.right + 12, 16);
  if (right > left) stretched.summary = {left, rows.summary.top, right, rows.summary.bottom};
  return stretched;
}

LayoutRect OntoWorkArea(const LayoutRect& frame, const LayoutRect& work) {
  std::int32_t x = frame.left;
  std::int32_t y = frame.top;
  if (frame.right > work.right) x -= frame.right - work.right;
  if (frame.bottom > work.bottom) y -= frame.bottom - work.bottom;
  x = std::max(x, work.left);
  y = std::max(y, work.top);
  return Shifted(frame, x - frame.left, y - frame.top);
}

}  // namespace qbzip
