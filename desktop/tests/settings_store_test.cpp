// How a stored REG_SZ becomes the text a settings read returns.
#include "desktop/jobs/settings_store.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The length comes from the string object, not from a scan for a zero, so inner zeros and an odd
// last byte reach the conversion unchanged.
std::wstring FromBytes(const std::string& bytes) {
  return qbzip::SettingTextFromBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TEST(SettingsText, TrailingZerosGoAndOddBytesAreDropped) {
  using namespace std::string_literals;
  EXPECT_EQ(FromBytes("z\0i\0p\0\0\0"s), L"zip");
  EXPECT_EQ(FromBytes("z\0i\0p\0\0\0\0\0"s), L"zip") << "two terminators";
  EXPECT_EQ(FromBytes("z\0i\0p\0"s), L"zip") << "no terminator";
  EXPECT_EQ(FromBytes("z\0i\0p\0\0"s), L"zip") << "odd last byte";
  EXPECT_EQ(FromBytes("a\0\0\0b\0\0\0"s), std::wstring(L"a\0b", 3)) << "inner zeros stay";
  EXPECT_EQ(FromBytes("\0\0"s), L"") << "an empty text is empty, not the default";
  EXPECT_EQ(FromBytes(""s), L"");
  // Units are read low byte first: 5C D5 becomes U+D55C and 00 AE becomes U+AE00, so a zero byte
  // inside a unit ends nothing.
  EXPECT_EQ(FromBytes("\x5C\xD5\x00\xAE"s), L"\uD55C\uAE00");
}

}  // namespace
