// Where the extract dialog's controls go, from the widths of their texts:
// the arithmetic of LayoutExtractDialog apart from any window. Rows are
// built from the bottom up (buttons, the entries choice, the two
// after-extraction options, the make-folder option, the remember option),
// and the folder tree fills what is left above them. A translation too long
// for its row wraps: the two options then stand one above the other and the
// make-folder and remember boxes grow to their wrapped text.
#pragma once

#include <cstdint>
#include <functional>

#include "desktop/jobs/dialog_layout.h"

namespace qbzip {

// Text widths on one line, in pixels, in the dialog's font.
struct ExtractDialogTexts {
  std::int32_t pathLabel = 0;
  std::int32_t entriesLabel = 0;
  std::int32_t allRadio = 0;
  std::int32_t selectedRadio = 0;
  std::int32_t optionsLabel = 0;
  std::int32_t deleteBox = 0;
  std::int32_t openBox = 0;
  std::int32_t newFolderButton = 0;
  std::int32_t extractButton = 0;
  std::int32_t cancelButton = 0;
};

// The height of a check box's text wrapped at a width (the box's width less
// its check mark).
using CheckTextHeight = std::function<std::int32_t(std::int32_t width)>;

struct ExtractDialogBoxes {
  LayoutRect pathLabel, pathEdit, folderTree;
  LayoutRect rememberBox, makeFolderBox, newFolderButton;
  LayoutRect optionsLabel, deleteArchiveBox, openFolderBox;
  LayoutRect entriesLabel, allRadio, selectedRadio;
  LayoutRect extractButton, cancelButton;
};

// `checkMark` is the system's check-mark width (SM_CXMENUCHECK); lengths are
// laid out at 96 DPI and scaled to `dpi`.
ExtractDialogBoxes PlanExtractDialog(std::int32_t clientWidth, std::int32_t clientHeight, std::uint32_t dpi,
                                     std::int32_t checkMark, const ExtractDialogTexts& texts,
                                     const CheckTextHeight& rememberHeight, const CheckTextHeight& makeFolderHeight);

}  // namespace qbzip
