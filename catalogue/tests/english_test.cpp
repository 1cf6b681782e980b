// The real catalogue with English chosen (QB_LANG=en): texts from the key
// list come back in the words the English catalogue gives them.
#include <gtest/gtest.h>

#include "catalogue/translator.h"

namespace {

TEST(EnglishCatalogue, TranslatesRealKeys) {
  ASSERT_STREQ(LanguageCode(), "en");
  EXPECT_STREQ(UiFontFace(), L"Segoe UI");
  EXPECT_STREQ(TranslateUtf8("취소했습니다"), "Canceled");
  EXPECT_EQ(FormatTranslatedUtf8("egg: 푼 크기가 다릅니다(%llu != %llu): %s", 10ULL, 12ULL, "a/b.txt"),
            "egg: extracted size differs (10 != 12): a/b.txt");
  EXPECT_STREQ(Translate(L"모두 선택(&A)\tCtrl+A"), L"Select &All\tCtrl+A");
  EXPECT_EQ(FormatTranslated(L"파일 %ls개 · 폴더 %ls개%ls", L"3", L"1", L""), L"3 files · 1 folders");
  EXPECT_EQ(FormatTranslated(L"Quorbit Zip %ls\n\n가볍고 빠른 압축 프로그램", L"1.0"),
            L"Quorbit Zip 1.0\n\nA light and fast archive program");
  EXPECT_EQ(MissCount(), 0);
}

}  // namespace
