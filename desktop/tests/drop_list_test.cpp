// The one-walk reader of dropped-file blocks, on blocks made byte by byte:
// each lies in an allocation of exactly its size, so that a read past the
// block shows under the sanitizers. Well-formed lists of UTF-16 and of
// ANSI names, and every way a block can be malformed, which must give
// nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "desktop/jobs/drop_list.h"
#include "desktop/tests/drop_blocks.h"

namespace qbzip {
namespace {

using namespace qbzip::testing;
using Bytes = DropBytes;

// What the walk found, each name as the text of its units or bytes; false
// when it refused the block.
struct Walked {
  bool ok = false;
  bool wide = false;
  std::vector<std::u16string> names;
};

Walked Walk(const Bytes& block) {
  // Exactly the block's size, nothing after it to read by mistake.
  std::unique_ptr<unsigned char[]> exact(new unsigned char[block.size() > 0 ? block.size() : 1]);
  std::copy(block.begin(), block.end(), exact.get());
  DropListLayout layout;
  Walked walked;
  walked.ok = WalkDropList(exact.get(), block.size(), layout);
  walked.wide = layout.wide;
  for (const DropListName& name : layout.names) {
    EXPECT_LE(name.offset + name.length * (layout.wide ? 2 : 1), block.size());
    std::u16string text;
    for (std::size_t k = 0; k < name.length; ++k) {
      if (layout.wide) {
        const unsigned char* at = &block[name.offset + 2 * k];
        text += static_cast<char16_t>(at[0] | at[1] << 8);
      } else {
        text += static_cast<char16_t>(block[name.offset + k]);
      }
    }
    walked.names.push_back(text);
  }
  return walked;
}

std::u16string Z(const char16_t* text) { return std::u16string(text) + u'\0'; }

TEST(DropList, WellFormedListsGiveEveryNameInOrder) {
  struct Case {
    const char* what;
    Bytes block;
    bool wide;
    std::vector<std::u16string> names;
  };
  Bytes oddTail = WideDropBlock(Z(u"C:\\a.zip") + u'\0');
  oddTail.push_back(0x41);  // a stray byte after the list
  Bytes ansiTail = AnsiDropBlock(std::string("C:\\a.txt\0\0", 10) + "junk");
  const Case cases[] = {
      {"two wide names", WideDropBlock(Z(u"C:\\a.zip") + Z(u"D:\\folder with space") + u'\0'), true,
       {u"C:\\a.zip", u"D:\\folder with space"}},
      {"Hangul and a surrogate pair",
       WideDropBlock(Z(u"C:\\자료\\보고서.txt") + Z(u"C:\\\U0001F600.zip") + u'\0'), true,
       {u"C:\\자료\\보고서.txt", u"C:\\\U0001F600.zip"}},
      {"an empty list is the two terminators", WideDropBlock(std::u16string(2, u'\0')), true, {}},
      {"a first name of length 0 is left out", WideDropBlock(std::u16string(1, u'\0') + Z(u"C:\\x") + u'\0'), true,
       {u"C:\\x"}},
      {"names after a gap behind the header", WideDropBlock(Z(u"C:\\gap") + u'\0', 28), true, {u"C:\\gap"}},
      {"names at an odd offset", WideDropBlock(Z(u"C:\\odd") + u'\0', 21), true, {u"C:\\odd"}},
      // 'a' is 61 00 and U+0100 is 00 01: the zero bytes side by side are no terminator.
      {"zero bytes across two units", WideDropBlock(Z(u"a\u0100") + u'\0'), true, {u"a\u0100"}},
      {"a stray byte after the terminators", oddTail, true, {u"C:\\a.zip"}},
      {"ANSI names", AnsiDropBlock(std::string("C:\\a.txt\0D:\\b\xE9.zip\0\0", 20)), false,
       {u"C:\\a.txt", u"D:\\b\u00E9.zip"}},
      {"ANSI, bytes after the list", ansiTail, false, {u"C:\\a.txt"}},
      {"ANSI empty list", AnsiDropBlock(std::string(2, '\0')), false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Walked walked = Walk(c.block);
    EXPECT_TRUE(walked.ok);
    EXPECT_EQ(walked.wide, c.wide);
    EXPECT_EQ(walked.names, c.names);
  }
}

TEST(DropList, MalformedBlocksGiveNothing) {
  struct Case {
    const char* what;
    Bytes block;
  };
  Bytes headerOnly = DropHeader(20, true);
  Bytes shortHeader = DropHeader(20, true);
  shortHeader.resize(19);
  Bytes namesInsideHeader = WideDropBlock(Z(u"C:\\a") + u'\0');
  PutLittle32(namesInsideHeader, 0, 4);
  Bytes namesPastEnd = WideDropBlock(Z(u"C:\\a") + u'\0');
  PutLittle32(namesPastEnd, 0, 4096);
  Bytes namesAtEnd = WideDropBlock(Z(u"C:\\a") + u'\0');
  PutLittle32(namesAtEnd, 0, static_cast<std::uint32_t>(namesAtEnd.size()));
  Bytes halfTerminator = WideDropBlock(Z(u"C:\\a.zip"));
  halfTerminator.push_back(0);  // the second terminator cut to one byte
  Bytes oddUnterminated = WideDropBlock(std::u16string(u"C:\\a"));
  oddUnterminated.push_back(0);
  const Case cases[] = {
      {"nothing", Bytes()},
      {"shorter than the header", shortHeader},
      {"the header alone", headerOnly},
      {"names inside the header", namesInsideHeader},
      {"names past the end", namesPastEnd},
      {"names start at the end", namesAtEnd},
      {"one terminator only", WideDropBlock(Z(u"C:\\a.zip"))},
      {"no terminator", WideDropBlock(std::u16string(u"C:\\a.zip"))},
      {"one zero unit only", WideDropBlock(std::u16string(1, u'\0'))},
      {"second terminator cut to one byte", halfTerminator},
      {"odd size, unterminated", oddUnterminated},
      {"ANSI, one terminator only", AnsiDropBlock(std::string("C:\\a.txt\0", 9))},
      {"ANSI, no terminator", AnsiDropBlock("C:\\a.txt")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Walked walked = Walk(c.block);
    EXPECT_FALSE(walked.ok);
    EXPECT_TRUE(walked.names.empty());
  }
  DropListLayout layout;
  EXPECT_FALSE(WalkDropList(nullptr, 100, layout));
}

// Explorer hands over selections of this size; every name comes back.
TEST(DropList, HundredThousandNames) {
  const std::vector<std::u16string> names = ManyDropNames(std::u16string(u"C:\\자료"), 100000);
  const std::u16string list = DropListOf(names);
  Walked walked = Walk(WideDropBlock(list));
  ASSERT_TRUE(walked.ok);
  ASSERT_EQ(walked.names.size(), names.size());
  for (std::size_t k = 0; k < names.size(); ++k) ASSERT_EQ(walked.names[k], names[k]) << "name " << k;
}

}  // namespace
}  // namespace qbzip
