// Locale formatting in the UI language and Korean collation, against the
// system's own locale data. ctest runs this program once per UI language
// (QB_LANG) and Windows display language (LC_ALL), see CMakeLists.txt; Wine's
// locale texts are its own, so dates are checked by their numbers and the
// order of those, which hold on Windows as well.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "catalogue/translator.h"
#include "desktop/jobs/korean_collation.h"
#include "desktop/window/locale_format.h"
#include "desktop/window/locale_format_rules.h"

namespace qbzip {
namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::vector<int> NumbersIn(const std::wstring& text) {
  std::vector<int> numbers;
  int current = -1;
  for (wchar_t c : text) {
    if (c >= L'0' && c <= L'9') {
      current = (current < 0 ? 0 : current * 10) + (c - L'0');
    } else if (current >= 0) {
      numbers.push_back(current);
      current = -1;
    }
  }
  if (current >= 0) numbers.push_back(current);
  return numbers;
}

struct UiLocale {
  std::string code;
  std::wstring localeName, separator;
  std::vector<int> numbersOf1700000000;  // 2023-11-14 22:13:20 UTC
};

const UiLocale kLocales[] = {
    {"ko", L"ko-KR", L",", {2023, 11, 14, 10, 13, 20}},
    {"en", L"en-US", L",", {11, 14, 2023, 10, 13, 20}},
    {"de", L"de-DE", L".", {14, 11, 2023, 22, 13, 20}},
    {"fr", L"fr-FR", L"\u00a0", {14, 11, 2023, 22, 13, 20}},
    {"ru", L"ru-RU", L"\u00a0", {14, 11, 2023, 22, 13, 20}},
    {"zh-cn", L"zh-CN", L",", {2023, 11, 14, 22, 13, 20}},
};

const UiLocale* CurrentLocale() {
  for (const UiLocale& locale : kLocales)
    if (locale.code == LanguageCode()) return &locale;
  return nullptr;
}

TEST(LocaleFormat, NumbersAndDatesFollowTheUiLanguage) {
  const UiLocale* locale = CurrentLocale();
  ASSERT_NE(locale, nullptr) << "no expectations for " << LanguageCode();
  EXPECT_EQ(ResolveUiLocaleName(), locale->localeName);
  const std::wstring& sep = locale->separator;
  EXPECT_EQ(FormatGroupedNumber(1234567), L"1" + sep + L"234" + sep + L"567");
  EXPECT_EQ(FormatGroupedNumber(999), L"999");
  EXPECT_EQ(FormatGroupedNumber(0), L"0");
  EXPECT_EQ(FormatGroupedNumber(-1), L"");

  ASSERT_EQ(Environment("TZ"), "UTC") << "the dates below are UTC";
  EXPECT_EQ(NumbersIn(FormatFileTime(1700000000)), locale->numbersOf1700000000) << FormatFileTime(1700000000).size();
  const std::vector<int> first = NumbersIn(FormatFileTime(1));
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.back(), 1) << "seconds are shown";
  EXPECT_NE(std::find(first.begin(), first.end(), 1970), first.end());
  for (std::int64_t none : {std::int64_t{0}, std::int64_t{-5}, kLastFileTimeSecond + 1,
                            std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()})
    EXPECT_EQ(FormatFileTime(none), L"") << none;
}

TEST(LocaleFormat, UiLanguageAgainstTheWindowsDisplayLanguage) {
  const std::string expected = Environment("QB_EXPECT_LANGUAGE_MATCH");
  if (expected.empty()) GTEST_SKIP() << "this run sets no Windows display language";
  EXPECT_EQ(UiLanguageMatchesWindows(), expected == "1") << "LC_ALL=" << Environment("LC_ALL");
}

// Relations of "ko-KR" collation that hold on Windows as well as under Wine.
TEST(KoreanCollation, OrderOfLatinHangulHanjaAndHyphens) {
  struct Case {
    std::wstring a, b;
    int order;
  } cases[] = {
      {L"zebra", L"\uAC00", -1},            // Latin before Hangul
      {L"\uAC00", L"\uB098", -1},           // 가 < 나
      {L"\uD558", L"\uB2E4", 1},            // 하 > 다
      {L"\u52A0", L"\uB098", -1},           // 加 (read 가) before 나
      {L"\u6F22", L"\uB098", 1},            // 漢 (read 한) after 나
      {L"a-c", L"ab", 1},                   // the hyphen does not count as a letter
      {L"apple", L"Banana", -1},            // case does not decide before the letters
      {L"\uAC00\uBC29", L"\uAC00\uBC29", 0},
      {L"", L"\uAC00", -1},
      {L"", L"", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareKorean(c.a, c.b), c.order) << testing::PrintToString(c.a + L" | " + c.b);
    EXPECT_EQ(CompareKorean(c.b, c.a), -c.order) << "reversed";
  }
}

TEST(KoreanCollation, SortKeysOrderAsTheComparison) {
  const std::vector<std::wstring> texts = {
      L"",          L"a",         L"A",          L"ab",        L"a-b",       L"a b",      L"ab-",
      L"b",         L"B.TXT",     L"b.txt",      L"file10",    L"file2",     L"\uAC00",   L"\uAC01",
      L"\uB098",    L"\uD55C",    L"\u6F22",     L"\u52A0",    L"\u3131",    L"\uFF21",   L"1",
      L"10",        L"2",         L"_x",         L".hidden",   L"\u00E9t\u00E9", L"ete",  L"\u0627",
      L"\u4E2D\u6587", L"\uAC00\uB098\uB2E4.txt", L"\uAC00 \uB098", L"co-op", L"coop", L"\uD55C\uAE00-\uD30C\uC77C",
  };
  std::vector<std::string> keys;
  for (const std::wstring& text : texts) {
    keys.push_back(KoreanSortKey(text));
    EXPECT_FALSE(keys.back().empty()) << testing::PrintToString(text);
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    for (std::size_t j = 0; j < texts.size(); ++j) {
      const int byKey = keys[i].compare(keys[j]);
      const int sign = byKey < 0 ? -1 : (byKey > 0 ? 1 : 0);
      EXPECT_EQ(sign, CompareKorean(texts[i], texts[j])) << testing::PrintToString(texts[i] + L" | " + texts[j]);
    }
  }
  const std::wstring longName(3000, L'\uD55C');
  EXPECT_EQ(KoreanSortKey(longName).compare(KoreanSortKey(longName + L"a")) < 0, CompareKorean(longName, longName + L"a") < 0);
}

}  // namespace
}  // namespace qbzip
