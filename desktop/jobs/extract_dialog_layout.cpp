/*
 * Computes the dialog's control rectangles from the client size, the DPI and measured text widths,
 * without calling any window function. It works upward from the bottom edge, as each row there
 * needs the top of the row beneath it. The path row hangs from the top edge, and the folder tree
 * takes the space left between. The two boxes with wrapping text report their height through
 * callbacks, once the width open to them is known.
 */
#include "desktop/jobs/extract_dialog_layout.h"

#include <algorithm>

namespace qbzip {
namespace {

LayoutRect At(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
  return {x, y, x + width, y + height};
}

}  // namespace

ExtractDialogBoxes PlanExtractDialog(std::int32_t W, std::int32_t H, std::uint32_t dpi, std::int32_t checkMark,
                                     const ExtractDialogTexts& texts, const CheckTextHeight& rememberHeight,
                                     const CheckTextHeight& makeFolderHeight) {
  // Scales from 96 DPI and rounds to the nearest pixel: 14 at 120 DPI is (1680 + 48) / 96 = 18.
  // The product is taken in 64 bits so that it cannot overflow.
  const auto px = [dpi](std::int32_t value) {
    return static_cast<std::int32_t>((static_cast<std::int64_t>(value) * dpi + 48) / 96);
  };
  const std::int32_t m = px(14), g = px(8), buttonH = px(30), row = px(22);
  // Room for the check mark and the gap beside it, added to the text width of check boxes and
  // radio buttons.
  const std::int32_t check = checkMark + px(8);
  const auto fit = [](std::int32_t text, std::int32_t allowance, std::int32_t least) {
    return std::max(text + allowance, least);
  };
  ExtractDialogBoxes boxes;

  // Both buttons as wide as the wider label needs.
  const std::int32_t buttonW = fit(std::max(texts.extractButton, texts.cancelButton), px(16), px(92));
  const std::int32_t buttonY = H - buttonH - m;
  boxes.cancelButton = At(W - buttonW - m, buttonY, buttonW, buttonH);
  boxes.extractButton = At(W - 2 * buttonW - g - m, buttonY, buttonW, buttonH);

  const std::int32_t y1 = buttonY - row - g;
  const std::int32_t entriesW = fit(texts.entriesLabel, px(2), px(80));
  boxes.entriesLabel = At(m, y1 + px(1), entriesW, px(20));
  const std::int32_t allW = fit(texts.allRadio, check, px(150));
  boxes.allRadio = At(m + entriesW + px(4), y1, allW, row);
  boxes.selectedRadio = At(m + entriesW + px(4) + allW + px(6), y1, fit(texts.selectedRadio, check, px(170)), row);

  // The two options side by side, or one above the other when they do not
  // both fit before the right margin.
  const std::int32_t optionsW = fit(texts.optionsLabel, px(2), px(66));
  const std::int32_t optionsX = m + optionsW + px(4);
  const std::int32_t room = std::max(W - m - optionsX, px(40));
  std::int32_t deleteW = fit(texts.deleteBox, check, px(200));
  std::int32_t openW = fit(texts.openBox, check, px(200));
  // At 96 DPI with the least widths, optionsX is 84 and the row ends at 84 + 200 + 6 + 200 = 490.
  // A width of 600 leaves 586 and keeps one row; a width of 480 leaves 466 and takes two.
  const bool oneRow = optionsX + deleteW + px(6) + openW <= W - m;
  const std::int32_t y2 = y1 - (oneRow ? row : 2 * row) - g;
  boxes.optionsLabel = At(m, y2 + px(1), optionsW, px(20));
  if (oneRow) {
    boxes.deleteArchiveBox = At(optionsX, y2, deleteW, row);
    boxes.openFolderBox = At(optionsX + deleteW + px(6), y2, openW, row);
  } else {
    // On a row of its own an option may still be too wide, so it is cut at the right margin.
    deleteW = std::min(deleteW, room);
    openW = std::min(openW, room);
    boxes.deleteArchiveBox = At(optionsX, y2, deleteW, row);
    boxes.openFolderBox = At(optionsX, y2 + row, openW, row);
  }

  // The make-folder box beside the new-folder button, as tall as its text
  // wrapped at its width; the button stays level with its first line.
  const std::int32_t newW = fit(texts.newFolderButton, px(16), px(92));
  const std::int32_t makeW = W - 2 * m - newW - g;
  // The callback gets the width without the check mark, since the text wraps beside it. A missing
  // callback counts as 0 and leaves one row.
  const std::int32_t makeH = std::max(row, makeFolderHeight ? makeFolderHeight(makeW - check) : 0);
  const std::int32_t y3 = y2 - makeH - g;
  boxes.newFolderButton = At(W - newW - m, y3 - px(3), newW, px(26));
  boxes.makeFolderBox = At(m, y3, makeW, makeH);

  const std::int32_t rememberH = std::max(px(20), rememberHeight ? rememberHeight(W - 2 * m - check) : 0);
  const std::int32_t rememberY = y3 - g - rememberH;
  boxes.rememberBox = At(m, rememberY, W - 2 * m, rememberH);

  const std::int32_t pathW = fit(texts.pathLabel, px(2), px(88));
  boxes.pathLabel = At(m, px(3) + px(14), pathW, px(20));
  boxes.pathEdit = At(m + pathW + px(4), px(14), W - 2 * m - px(4) - pathW, px(26));

  const std::int32_t treeY = px(14) + px(26) + g;
  // At 96 DPI treeY is 48, so a rememberY of 300 gives a height of 300 - 8 - 48 = 244. The lower
  // bound keeps the height positive in a very short window.
  boxes.folderTree = At(m, treeY, W - 2 * m, std::max(rememberY - g - treeY, px(60)));
  return boxes;
}

}  // namespace qbzip
