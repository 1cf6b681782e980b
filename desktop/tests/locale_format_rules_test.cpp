// The rules under the list's locale formatting: the locale name asked of
// Windows, when the UI language counts as the Windows one, digit grouping
// and the range of times Windows can show.
#include "desktop/window/locale_format_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace qbzip {
namespace {

// Only the part after the hyphen changes case: "zh-cn" becomes "zh-CN", while a code without a
// region, or an empty one, comes back as it was.
TEST(LocaleFormatRules, CandidateLocaleNames) {
  struct Case {
    std::wstring code, candidate;
  } cases[] = {{L"zh-cn", L"zh-CN"}, {L"zh-tw", L"zh-TW"}, {L"nb", L"nb"},
               {L"ko", L"ko"},       {L"pt", L"pt"},       {L"", L""}};
  for (const Case& c : cases) EXPECT_EQ(CandidateLocaleName(c.code), c.candidate) << testing::PrintToString(c.code);
}

// The language before the hyphen decides, so "en-GB" matches "en-US" and "ko-KR" matches plain
// "ko". Chinese is the exception: its regions must agree too, and a bare "zh" does not match
// "zh-CN". Letter case does not count.
TEST(LocaleFormatRules, UiLanguageAgainstWindowsLanguage) {
  struct Case {
    std::wstring windows, ui;
    bool same;
  } cases[] = {
      {L"ko-KR", L"ko-KR", true},  {L"ko-KR", L"ko", true},      {L"en-GB", L"en-US", true},
      {L"en-US", L"en", true},     {L"zh-CN", L"zh-TW", false},  {L"zh-TW", L"zh-tw", true},
      {L"zh-CN", L"zh-CN", true},  {L"zh", L"zh-CN", false},     {L"en-US", L"ko-KR", false},
      {L"nb-NO", L"nb", true},     {L"pt-BR", L"pt-PT", true},   {L"fr-FR", L"fa-IR", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameUiLanguage(c.windows, c.ui), c.same) << testing::PrintToString(c.windows + L" " + c.ui);
    // The rule is symmetric, so callers may pass the two names in either order.
    EXPECT_EQ(SameUiLanguage(c.ui, c.windows), c.same) << "either way round";
  }
}

// Groups are counted from the right, so the 19 digits of the largest value start with a group of
// one. Negative values give an empty text, not a minus sign.
TEST(LocaleFormatRules, GroupsDigitsByThrees) {
  const std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::int64_t value;
    std::wstring comma, stop, space;
  } cases[] = {
      {0, L"0", L"0", L"0"},
      {999, L"999", L"999", L"999"},
      {1000, L"1,000", L"1.000", L"1\u00a0000"},
      {1234567, L"1,234,567", L"1.234.567", L"1\u00a0234\u00a0567"},
      {kMax, L"9,223,372,036,854,775,807", L"9.223.372.036.854.775.807",
       L"9\u00a0223\u00a0372\u00a0036\u00a0854\u00a0775\u00a0807"},
      {-1, L"", L"", L""},
      {std::numeric_limits<std::int64_t>::min(), L"", L"", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GroupDigits(c.value, L","), c.comma) << c.value;
    EXPECT_EQ(GroupDigits(c.value, L"."), c.stop) << c.value;
    EXPECT_EQ(GroupDigits(c.value, L"\u00a0"), c.space) << c.value;
  }
  EXPECT_EQ(GroupDigits(1234567, L"\u2019\u2019"), L"1\u2019\u2019234\u2019\u2019567") << "separators of two units";
}

// Ticks are 100 ns units since 1601: second 1 gives 1 * 10000000 + 116444736000000000. One second
// past the last accepted one would give 9223372036860000000, above the int64 maximum. Zero and
// negative seconds are refused as well.
TEST(LocaleFormatRules, FileTimeBounds) {
  const std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::int64_t seconds;
    bool shown;
    // Compared only where shown is true; the 0 in refused rows is a filler.
    std::int64_t ticks;
  } cases[] = {
      {0, false, 0},
      {-1, false, 0},
      {std::numeric_limits<std::int64_t>::min(), false, 0},
      {1, true, 116444736010000000},
      {1700000000, true, 133444736000000000},
      {kLastFileTimeSecond, true, 9223372036850000000},
      {kLastFileTimeSecond + 1, false, 0},
      {kMax / 10000000, false, 0},  // the product itself still fits; the sum does not
      {kMax, false, 0},
  };
  for (const Case& c : cases) {
    // No row expects -7, so finding it afterwards proves that a refused time left the output
    // untouched.
    std::int64_t ticks = -7;
    EXPECT_EQ(FileTimeTicks(c.seconds, ticks), c.shown) << c.seconds;
    EXPECT_EQ(ticks, c.shown ? c.ticks : -7) << c.seconds;
  }
}

}  // namespace
}  // namespace qbzip
