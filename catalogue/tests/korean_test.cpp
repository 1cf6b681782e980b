// The translator with Korean, the language of the source texts, chosen
// (QB_LANG=ko): every text comes back at once and nothing counts as a miss.
#include <gtest/gtest.h>

#include "catalogue/translator.h"

namespace {

TEST(KoreanTranslator, ReturnsTheSourceItselfWithoutCounting) {
  EXPECT_STREQ(LanguageCode(), "ko");
  EXPECT_STREQ(UiFontFace(), L"Malgun Gothic");
  EXPECT_EQ(IsRightToLeft(), 0);
  static const wchar_t key[] = L"확인";
  static const wchar_t notKey[] = L"키가 아닌 글";
  EXPECT_EQ(Translate(key), key);
  EXPECT_EQ(Translate(notKey), notKey);
  const char* narrow = "확인";
  EXPECT_EQ(TranslateUtf8(narrow), narrow);
  EXPECT_EQ(TranslateUtf8("키가 아닌 글"), std::string("키가 아닌 글"));
  EXPECT_EQ(Translate(nullptr), nullptr);
  EXPECT_EQ(TranslateUtf8(nullptr), nullptr);
  EXPECT_EQ(FormatTranslated(L"%s 파일", L"a.zip"), L"a.zip 파일");
  EXPECT_EQ(FormatTranslatedUtf8("%s 파일", "a.zip"), "a.zip 파일");
  EXPECT_EQ(MissCount(), 0);
}

}  // namespace
