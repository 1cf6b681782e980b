// The new-archive dialog's rules that need no window.
#include "desktop/jobs/compress_dialog_rules.h"

#include <gtest/gtest.h>

namespace {

// Runs tables of typed text, stored text, labels and measured widths through the dialog's helper
// functions, which get all they need as arguments and share no state here. The two piece-size
// readers differ on purpose in unit and in how they refuse: typed text counts mebibytes and gives
// -1, stored text counts bytes and gives 0.
TEST(CompressDialogRules, CustomPieceSizesCountMebibytes) {
  const struct {
    const wchar_t* typed;
    // Up to seven digits are read. A character other than a digit before that gives -1, so "1.5"
    // is refused, while "1048577x" passes because its x comes after the seventh digit.
    std::int64_t bytes;
  } cases[] = {
      {L"700", 734003200LL},
      {L"1", 1048576LL},
      {L"99999999", 9999999LL * 1048576},  // reading stops after seven digits
      {L"1048577x", 1048577LL * 1048576},  // what follows the stop is not read
      {L"0", -1},
      {L"000", -1},
      {L"", -1},
      {L"1.5", -1},
      {L" 7", -1},
      {L"-3", -1},
      {L"\uFF17", -1},  // a full-width digit is no digit here
  };
  for (const auto& c : cases) EXPECT_EQ(qbzip::CustomSplitBytes(c.typed), c.bytes) << c.typed;
}

// Leading blanks and a plus sign are accepted and reading ends at the first character that is no
// digit. Negative values, text without a number and values too large for 64 bits all become 0.
TEST(CompressDialogRules, StoredPieceSizeReadsAsTheCLibraryDoes) {
  const struct {
    const wchar_t* stored;
    std::int64_t bytes;
  } cases[] = {
      {L"10485760", 10485760},      {L"  734003200", 734003200}, {L"+4699717632", 4699717632LL},
      {L"20971520 MB", 20971520},   {L"0", 0},                   {L"-10485760", 0},
      {L"abc", 0},                  {L"", 0},                    {L"99999999999999999999", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(qbzip::StoredSplitBytes(c.stored), c.bytes) << c.stored;
}

// The first single letter in parentheses gets the mark; digits and an unclosed parenthesis do not.
// An ampersand already in the text is doubled, or the control would take it for an access key.
TEST(CompressDialogRules, ParenthesisedLetterBecomesTheAccessKey) {
  const struct {
    const wchar_t* text;
    const wchar_t* shown;
  } cases[] = {
      {L"추가(A)…", L"추가(&A)…"},
      {L"압축 후 원본파일 삭제(E)", L"압축 후 원본파일 삭제(&E)"},
      {L"パスワード設定(P)", L"パスワード設定(&P)"},
      {L"Add…", L"Add…"},
      {L"Save & close (S)", L"Save && close (&S)"},
      {L"(1) (b)", L"(1) (&b)"},
      {L"(A)(B)", L"(&A)(B)"},
      {L"(A", L"(A"},
  };
  for (const auto& c : cases) EXPECT_EQ(qbzip::WithAccessKey(c.text), c.shown) << c.text;
}

TEST(CompressDialogRules, SummaryCountsFileBytesAndFolders) {
  using qbzip::CompressItem;
  EXPECT_EQ(qbzip::CompressItemsSummary({}), L"");
  // 1024 + 512 is 1536 bytes, shown as 1.5 KB. Folders add to a separate count, not to the bytes.
  EXPECT_EQ(qbzip::CompressItemsSummary({{L"a", 1024, false}, {L"b", 512, false}}), L"압축할 파일 크기: 1.5 KB");
  EXPECT_EQ(qbzip::CompressItemsSummary({{L"d", 0, true}, {L"e", 0, true}, {L"a", 12, false}}),
            L"압축할 파일 크기: 12 B + 폴더 2개");
}

TEST(CompressDialogRules, ColumnsShareTheListsWidth) {
  using Widths = std::vector<std::int32_t>;
  using qbzip::ColumnNeed;
  const struct {
    const char* what;
    std::int32_t available;
    // Each column has its least width and the width its text needs. What is left above the leasts
    // goes to the columns in order, and the last takes the remainder: 700 - 570 leaves 130, the
    // name takes the 80 it lacks, and the path gets 300 + 50.
    std::vector<ColumnNeed> columns;
    Widths widths;
  } cases[] = {
      {"nothing cut: the last column takes the rest", 700, {{180, 100}, {90, 60}, {300, 250}}, {180, 90, 430}},
      {"a cut name gets what it lacks", 700, {{180, 260}, {90, 60}, {300, 250}}, {260, 90, 350}},
      {"the name before the path", 670, {{180, 330}, {90, 60}, {300, 350}}, {280, 90, 300}},
      {"then the size, then the path", 700, {{180, 200}, {90, 120}, {300, 400}}, {200, 120, 380}},
      {"a name wider than the room takes all of it", 600, {{180, 900}, {90, 60}, {300, 500}}, {210, 90, 300}},
      {"narrower than the least: each keeps its least", 500, {{180, 400}, {90, 60}, {300, 500}}, {180, 90, 300}},
      {"exactly the least", 570, {{180, 400}, {90, 60}, {300, 500}}, {180, 90, 300}},
      {"one column", 300, {{50, 10}}, {300}},
      {"no columns", 300, {}, {}},
  };
  for (const auto& c : cases) {
    const Widths widths = qbzip::ShareColumnWidths(c.available, c.columns);
    EXPECT_EQ(widths, c.widths) << c.what;
    std::int32_t sum = 0;
    for (std::int32_t width : widths) sum += width;
    // More than the available width is allowed, since the leasts are kept in a list too narrow for
    // them; less would leave a gap.
    if (!widths.empty() && sum < c.available) ADD_FAILURE() << c.what << ": " << sum << " of " << c.available;
  }
}

}  // namespace
