// The ZIP copy path: which archives it trusts, and the ZIP64 fields it
// writes when offsets or counts outgrow the 32- and 16-bit ones.
#include "engine/little_endian.h"
#include "engine/os/input_file.h"
#include "engine/tests/scratch_dir.h"
#include "engine/tests/zip_fixture.h"
#include "engine/zip_copy.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

const unsigned char* Bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

bool LayoutOf(const std::string& path, const std::string& bytes, ZipLayout& layout) {
  WriteFile(path, bytes);
  InputFile file;
  return file.Open(path) && ReadZipLayout(file, bytes.size(), layout);
}

const std::vector<zipfixture::Entry> kEntries = {{"a.txt", "first"}, {"b/c.txt", "second entry"}, {"d.bin", "third"}};

TEST(ZipCopyLayout, TrustsOnlyRecordsThatAgree) {
  ScratchDir dir;
  const std::string good = zipfixture::Build(kEntries, {"comment", "", false});
  const std::size_t second = 30 + 5 + 5;  // the second local header
  const std::size_t directory = good.size() - 22 - 7 - (46 * 3 + 5 + 7 + 5);
  ASSERT_EQ(Le32(Bytes(good) + second), 0x04034B50u);
  ASSERT_EQ(Le32(Bytes(good) + directory), 0x02014B50u);
  struct Case {
    const char* what;
    std::function<void(std::string&)> change;
    bool trusted;
  } cases[] = {
      {"as written", [](std::string&) {}, true},
      {"a stub in front, offsets adjusted", [](std::string&) {}, true},
      {"local signature broken", [&](std::string& z) { z[second] = 'X'; }, false},
      {"local name differs", [&](std::string& z) { z[second + 30] = 'x'; }, false},
      {"local CRC differs", [&](std::string& z) { z[second + 14] ^= 1; }, false},
      {"local method differs", [&](std::string& z) { z[second + 8] = 8; }, false},
      {"encrypted in the directory", [&](std::string& z) { z[directory + 8] |= 1; }, false},
      {"unknown method", [&](std::string& z) { z[directory + 10] = 99; z[0 + 8] = 99; }, false},
      {"two records at one offset", [&](std::string& z) { SetLe32(z, directory + 46 + 5 + 42, 0); }, false},
      {"bytes after the end record", [](std::string& z) { z += "junk"; }, false},
      {"compressed size past the next record",
       [&](std::string& z) { SetLe32(z, directory + 20, 100); SetLe32(z, 18, 100); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    c.change(bytes);
    if (std::string(c.what).find("stub") != std::string::npos) {
      // Shift every offset by the stub, as a self-extractor's maker does.
      const std::string stub(1000, 'S');
      for (int k = 0; k < 3; ++k) {
        const std::size_t record = directory + k * 46 + (k > 0 ? 5 : 0) + (k > 1 ? 7 : 0);
        SetLe32(bytes, record + 42, Le32(Bytes(bytes) + record + 42) + stub.size());
      }
      const std::size_t end = bytes.size() - 22 - 7;
      SetLe32(bytes, end + 16, Le32(Bytes(bytes) + end + 16) + stub.size());
      bytes = stub + bytes;
    }
    ZipLayout layout;
    EXPECT_EQ(LayoutOf(dir / "t.zip", bytes, layout), c.trusted);
    if (c.trusted) {
      ASSERT_EQ(layout.entries.size(), 3u);
      EXPECT_EQ(layout.entries[1].name, "b/c.txt");
      EXPECT_EQ(layout.entries[1].record_length, 30u + 7 + 12);
      EXPECT_EQ(layout.end.comment, "comment");
    }
  }
}

TEST(ZipCopyLayout, OffsetsAndCountsBeyondTheirFieldsGoToZip64) {
  ScratchDir dir;
  for (const bool zip64 : {false, true}) {
    SCOPED_TRACE(zip64);
    ZipLayout layout;
    ASSERT_TRUE(LayoutOf(dir / "t.zip", zipfixture::Build(kEntries, {"", "", zip64}), layout));
    const ZipStoredEntry& entry = layout.entries[2];
    struct Case {
      std::uint64_t offset;
      std::string name;
    } cases[] = {{123, ""}, {std::uint64_t(5) << 30, ""}, {std::uint64_t(5) << 30, "새 이름.bin"}};
    for (const Case& c : cases) {
      const std::string record = MovedCentralRecord(entry, c.name, c.offset);
      ASSERT_FALSE(record.empty());
      const unsigned char* r = Bytes(record);
      const std::string name = c.name.empty() ? entry.name : c.name;
      EXPECT_EQ(record.substr(46, Le16(r + 28)), name);
      EXPECT_EQ((Le16(r + 8) & 0x0800) != 0, !c.name.empty());
      const bool wide = zip64 || c.offset >= 0xFFFFFFFFu;
      EXPECT_EQ(Le32(r + 42), wide ? 0xFFFFFFFFu : c.offset);
      if (wide) {
        // The ZIP64 block holds the sizes the record left at all-ones, then
        // the offset.
        const unsigned char* extra = r + 46 + name.size();
        ASSERT_EQ(Le16(extra), 1);
        const std::size_t before = zip64 ? 16 : 0;
        ASSERT_EQ(Le16(extra + 2), before + 8);
        EXPECT_EQ(Le64(extra + 4 + before), c.offset);
      }
    }
  }
  ZipEnd source;
  source.comment = "c";
  const struct {
    std::uint64_t count, offset;
    bool zip64;
  } ends[] = {{3, 100, false}, {70000, 100, true}, {3, std::uint64_t(6) << 30, true}};
  for (const auto& e : ends) {
    const std::string records = ZipEndRecords(e.count, 46, e.offset, source, e.zip64);
    const unsigned char* end = Bytes(records) + records.size() - 23;
    EXPECT_EQ(Le32(end), 0x06054B50u);
    EXPECT_EQ(Le16(end + 10), e.count >= 0xFFFF ? 0xFFFF : e.count);
    EXPECT_EQ(Le32(end + 16), e.offset >= 0xFFFFFFFFu ? 0xFFFFFFFFu : e.offset);
    ASSERT_EQ(records.size(), 23u + (e.zip64 ? 76 : 0));
    if (e.zip64) {
      EXPECT_EQ(Le64(Bytes(records) + 32), e.count);
      EXPECT_EQ(Le64(Bytes(records) + 48), e.offset);
      EXPECT_EQ(Le64(Bytes(records) + 56 + 8), e.offset + 46);  // the locator points at the ZIP64 end record
    }
  }
}

}  // namespace
