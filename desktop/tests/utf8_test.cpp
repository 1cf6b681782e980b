// The desktop's UTF-8 conversions: the quick way for plain ASCII names must
// give what the full conversion gives, on every kind of name.
#include "desktop/jobs/utf8.h"

#include "catalogue/platform.h"

#include <gtest/gtest.h>

#include <string>

namespace qbzip {
namespace {

TEST(Utf8, FromUtf8IsTheFullConversionForAnyText) {
  const std::string texts[] = {
      "",
      "plain/name.txt",
      std::string("nul\0inside", 10),
      "\x7f\x01 edge of ASCII",
      "\xed\x95\x9c\xea\xb8\x80/\xed\x8c\x8c\xec\x9d\xbc.txt",  // 한글/파일.txt
      "ascii then \xc3\xa9",
      "emoji \xf0\x9f\x98\x80",
      "bad \xff byte",
      "cut \xe2\x82",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_EQ(FromUtf8(text), Utf8ToWide(text.data(), text.size()));
    EXPECT_EQ(FromUtf8(ToUtf8(FromUtf8(text))), FromUtf8(text));
  }
  EXPECT_EQ(FromUtf8("a\xed\x95\x9c"), std::wstring(L"a\uD55C"));
}

}  // namespace
}  // namespace qbzip
