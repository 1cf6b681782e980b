// The extract dialog's layout from its text widths: the English texts keep
// the rows as they were; long translations (German, Spanish, Portuguese…)
// wrap instead of running past the right edge or under each other.
#include "desktop/jobs/extract_dialog_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qbzip::LayoutRect;

// A check box text of `width` pixels on one line, wrapped at `lineHeight` a line.
qbzip::CheckTextHeight WrappedText(std::int32_t width, std::int32_t lineHeight = 17) {
  // Rounds up by adding at - 1 before the division: 620 pixels in a box 555 wide gives (620 + 554)
  // / 555 = 2 lines, so 34 pixels. A width of zero or less answers 0 instead of dividing by it.
  return [width, lineHeight](std::int32_t at) { return at <= 0 ? 0 : ((width + at - 1) / at) * lineHeight; };
}

// The comparisons are strict, so two boxes that share an edge do not overlap: one ending at 342
// and another starting at 342 pass.
bool Overlap(const LayoutRect& a, const LayoutRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The names go into the failure messages of the pairwise check below. A box added to the dialog is
// checked for edges and overlaps once it is listed here.
std::vector<std::pair<const char*, LayoutRect>> Named(const qbzip::ExtractDialogBoxes& b) {
  return {{"path label", b.pathLabel},       {"path", b.pathEdit},           {"tree", b.folderTree},
          {"remember", b.rememberBox},       {"make folder", b.makeFolderBox}, {"new folder", b.newFolderButton},
          {"options label", b.optionsLabel}, {"delete", b.deleteArchiveBox}, {"open", b.openFolderBox},
          {"entries label", b.entriesLabel}, {"all", b.allRadio},           {"selected", b.selectedRadio},
          {"extract", b.extractButton},      {"cancel", b.cancelButton}};
}

// Widths measured in the dialog's font under Wine (14 px UI font).
constexpr qbzip::ExtractDialogTexts kEnglish{56, 86, 17, 62, 81, 220, 188, 74, 47, 48};
// The delete and open texts, 260 and 280, are what push the German options onto two rows at a
// width of 704.
constexpr qbzip::ExtractDialogTexts kGerman{113, 155, 25, 80, 136, 260, 280, 85, 84, 74};
constexpr qbzip::ExtractDialogTexts kPortuguese{72, 105, 29, 84, 135, 310, 178, 82, 51, 60};

// Exact pixels at 96 DPI, so a shift of a single pixel in an English row fails here.
TEST(ExtractDialogLayout, EnglishRowsStayWhereTheyWere) {
  const qbzip::ExtractDialogBoxes b =
      qbzip::PlanExtractDialog(704, 621, 96, 13, kEnglish, WrappedText(300), WrappedText(400));
  // The margin is 14 on both sides: 704 - 14 = 690 and 621 - 14 = 607. The extract button ends at
  // 590, 8 pixels before this one.
  EXPECT_EQ(b.cancelButton, (LayoutRect{598, 577, 690, 607}));
  EXPECT_EQ(b.extractButton, (LayoutRect{498, 577, 590, 607}));
  EXPECT_EQ(b.allRadio, (LayoutRect{106, 547, 256, 569}));
  // 241 wide: the 220 pixels of its text, 13 for the check mark and 8 between them. The
  // open-folder box follows 6 pixels later with 188 + 21 = 209.
  EXPECT_EQ(b.deleteArchiveBox, (LayoutRect{101, 517, 342, 539}));
  EXPECT_EQ(b.openFolderBox, (LayoutRect{348, 517, 557, 539}));
  EXPECT_EQ(b.makeFolderBox, (LayoutRect{14, 487, 590, 509}));
  EXPECT_EQ(b.newFolderButton, (LayoutRect{598, 484, 690, 510}));
  EXPECT_EQ(b.rememberBox, (LayoutRect{14, 459, 690, 479}));
  EXPECT_EQ(b.folderTree, (LayoutRect{14, 48, 690, 451}));
}

// Checks relations instead of exact positions, so the spacing may change as long as texts fit,
// boxes stay apart and the rows wrap in the cases named.
TEST(ExtractDialogLayout, LongTranslationsWrapInsideTheDialog) {
  const struct {
    const char* what;
    qbzip::ExtractDialogTexts texts;
    // Kept apart from `texts` because the planner takes this text as a height function, not as a
    // width.
    std::int32_t makeFolderText;
    std::int32_t width, height;
    std::uint32_t dpi;
    // English ends its options row at 557. A dialog 560 wide has room up to 546 inside the margin,
    // so the same texts stack there.
    bool optionsStacked;
    bool makeFolderWraps;
  } cases[] = {
      {"English", kEnglish, 400, 704, 621, 96, false, false},
      {"German: the options one above the other", kGerman, 420, 704, 621, 96, true, false},
      {"Portuguese: the make-folder text on two lines", kPortuguese, 620, 704, 621, 96, true, true},
      {"English at the smallest size", kEnglish, 400, 560, 460, 96, true, false},
      {"German at the smallest size", kGerman, 420, 560, 460, 96, true, true},
      {"German at 144 DPI", {170, 233, 38, 120, 204, 390, 420, 128, 126, 111}, 630, 1056, 932, 144, true, false},
  };
  // Both flags are compared for equality, so a row that wraps without need fails as much as one
  // that does not wrap when it must.
  for (const auto& c : cases) {
    const qbzip::ExtractDialogBoxes b = qbzip::PlanExtractDialog(c.width, c.height, c.dpi, 13, c.texts,
                                                                 WrappedText(300), WrappedText(c.makeFolderText));
    EXPECT_EQ(b.openFolderBox.top > b.deleteArchiveBox.top, c.optionsStacked) << c.what;
    // The radio button is one line high, which makes it the measure for a box that holds more than
    // one line.
    EXPECT_EQ(b.makeFolderBox.Height() > b.allRadio.Height(), c.makeFolderWraps) << c.what;
    const auto named = Named(b);
    for (std::size_t i = 0; i < named.size(); ++i) {
      const LayoutRect& rect = named[i].second;
      EXPECT_GE(rect.left, 0) << c.what << ": " << named[i].first;
      EXPECT_LE(rect.right, c.width) << c.what << ": " << named[i].first << " past the right edge";
      EXPECT_LE(rect.bottom, c.height) << c.what << ": " << named[i].first;
      // Starting at i + 1 compares each pair once and never a box with itself.
      for (std::size_t j = i + 1; j < named.size(); ++j)
        EXPECT_FALSE(Overlap(rect, named[j].second)) << c.what << ": " << named[i].first << " over " << named[j].first;
    }
    // Texts are not cut: every label and button is as wide as its text needs.
    const std::int32_t check = 13 + (8 * static_cast<std::int32_t>(c.dpi) + 48) / 96;
    // `check` is the room before the text, 13 for the mark plus a gap of 8 scaled by the DPI: 21
    // at 96 DPI, and 13 + 1200 / 96 = 25 at 144.
    EXPECT_GE(b.deleteArchiveBox.Width(), c.texts.deleteBox + check) << c.what;
    EXPECT_GE(b.openFolderBox.Width(), c.texts.openBox + check) << c.what;
    EXPECT_GE(b.extractButton.Width(), c.texts.extractButton) << c.what;
    EXPECT_GE(b.cancelButton.Width(), c.texts.cancelButton) << c.what;
    EXPECT_GE(b.optionsLabel.Width(), c.texts.optionsLabel) << c.what;
    // Wraps the text again at the width the box was really given, less the check mark, so a height
    // planned for another width is caught.
    EXPECT_GE(b.makeFolderBox.Height(), WrappedText(c.makeFolderText)(b.makeFolderBox.Width() - check))
        << c.what << ": the wrapped text fits its box";
  }
}

}  // namespace
