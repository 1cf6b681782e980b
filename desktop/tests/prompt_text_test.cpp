// The text rules of the prompts: cleaning a typed name, the first selection
// of a name, shortening a long name, wiping a secret.
#include "desktop/jobs/prompt_text.h"

#include <gtest/gtest.h>

namespace qbzip {
namespace {

TEST(PromptText, CleaningDropsTrailingDotsAndSpacesThenLeadingSpaces) {
  struct Case {
    const wchar_t* typed;
    const wchar_t* cleaned;
  };
  const Case cases[] = {
      {L"  name. . ", L"name"},
      {L"...", L""},
      {L"   ", L""},
      {L"", L""},
      {L"report.final.txt", L"report.final.txt"},
      {L"\tname\t", L"\tname\t"},       // only spaces and dots are cut
      {L" .hidden", L".hidden"},         // a leading dot is part of the name
      {L"새 파일 .", L"새 파일"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CleanPromptText(c.typed), c.cleaned) << "typed: [" << testing::PrintToString(std::wstring(c.typed))
                                                   << "]";
  }
}

TEST(PromptText, StemSelectionEndsBeforeTheLastDotUnlessItLeads) {
  struct Case {
    const wchar_t* name;
    bool selectStem;
    std::size_t end;
  };
  const Case cases[] = {
      {L"report.final.txt", true, 12},  // report.final
      {L".gitignore", true, 10},        // only dot first: whole name
      {L"README", true, 6},
      {L"archive.zip", false, 11},
      {L"", true, 0},
      {L"압축.tar.gz", true, 6},
  };
  for (const Case& c : cases) EXPECT_EQ(StemSelectionEnd(c.name, c.selectStem), c.end) << c.end;
}

TEST(PromptText, MiddleShorteningKeepsStartAndExtensionWithinTheColumns) {
  struct Case {
    const char* what;
    std::wstring name;
    std::size_t columns;
    std::wstring shortened;
  };
  const Case cases[] = {
      {"fits", L"Family_photos.zip", 17, L"Family_photos.zip"},
      {"empty", L"", 10, L""},
      {"long Latin name", L"Family_photos_2024_from_the_summer_holiday_at_the_beach.zip", 40,
       L"Family_photos_2024_from_th\u2026the_beach.zip"},
      // 가 to 하 take two columns each: 14 syllables are 28 columns.
      {"Hangul counts double", L"\uAC00\uB098\uB2E4\uB77C\uB9C8\uBC14\uC0AC\uC544\uC790\uCC28\uCE74\uD0C0\uD30C\uD558.zip",
       20, L"\uAC00\uB098\uB2E4\uB77C\uB9C8\uBC14\u2026\uD558.zip"},
      // U+1F600 as a surrogate pair: cut before it rather than inside it.
      {"head ends before a pair", L"abcdefgh\xD83D\xDE00ijklmnopqrstuvwxyz.txt", 14, L"abcdefgh\u2026.txt"},
      {"tail starts after a pair", L"abcdefghijklmnopqrstuvwxyz\xD83D\xDE00xyz", 13, L"abcdefgh\u2026xyz"},
  };
  for (const Case& c : cases) EXPECT_EQ(MiddleShortened(c.name, c.columns), c.shortened) << c.what;
}

TEST(PromptText, WipingOverwritesTheCharactersInPlace) {
  std::wstring secret = L"a long password that is not stored inline";
  const wchar_t* cells = secret.data();
  const std::size_t length = secret.size();
  WipePromptText(secret);
  EXPECT_TRUE(secret.empty());
  // The same buffer: clear() keeps the capacity.
  ASSERT_EQ(secret.data(), cells);
  for (std::size_t i = 0; i < length; ++i) EXPECT_EQ(cells[i], L'\0') << i;
}

}  // namespace
}  // namespace qbzip
