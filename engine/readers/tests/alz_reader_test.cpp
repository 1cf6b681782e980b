// The ALZ container reader: parts, the directory walk and names, checked on
// hand-written bytes and on archives from the fixture writer.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "engine/readers/alz_reader.h"
#include "engine/readers/content_tests.h"
#include "engine/readers/tests/reader_test_util.h"

using namespace readers_test;
using fixture::AlzItem;

namespace {

// Checks the record walk, entry decoding, name conversion, the search for parts and the signature
// tests. Most archives are built in memory, walked by WalkDirectory over a MemorySource and handed
// entry by entry to Decode; the part and signature tests write real files into scratch folders.
// Hex turns pairs of digits into the bytes of one hand-written archive. That archive is compared
// with the fixture writer's output as well as read, so the writer the other tests rely on is tied
// to a layout spelled out here.
std::string Hex(const char* text) {
  std::string out;
  // OR with 0x20 folds capitals to lower case: "4C" gives 4 * 16 + 12 = 76, the letter L. Other
  // characters are not rejected, so the text must hold whole digit pairs.
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  for (const char* p = text; *p != '\0';) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    out.push_back(static_cast<char>(nibble(p[0]) * 16 + nibble(p[1])));
    p += 2;
  }
  return out;
}

// One stored entry "d\a.txt" = "hi!" with one-byte size fields, written
// out by hand; the offsets are those the reader must report.
const char* const kHandWrittenAlz =
    "414c5a01 0a000100"            // 0: archive signature, 4 bytes not read
    "424c5a01 0700 20 206b8c5a"    // 8: local file header, name length 7, attribute, DOS time
    "10 00"                        // 19: descriptor (W = 1, not encrypted), unused byte
    "00 00 3a83d341"               // 21: method stored, unused, CRC of "hi!"
    "03 03"                        // 27: packed 3, unpacked 3
    "645c612e747874"               // 29: "d\a.txt"
    "686921"                       // 36: data
    "434c5a01 0000000000000000 434c5a02";  // 39: central directory and end marker, total 55

TEST(AlzReader, HandWrittenArchiveReadsAtTheLayoutsOffsets) {
  std::string bytes = Hex(kHandWrittenAlz);
  ASSERT_EQ(bytes.size(), 55u);
  MemorySource source(bytes);
  std::vector<alz::Entry> entries;
  std::string message;
  ASSERT_TRUE(alz::WalkDirectory(source, entries, message)) << message;
  ASSERT_EQ(entries.size(), 1u);
  const alz::Entry& e = entries[0];
  // The stored backslash comes out as a slash.
  EXPECT_EQ(e.name, "d/a.txt");
  EXPECT_FALSE(e.folder);
  EXPECT_EQ(e.size, 3u);
  EXPECT_EQ(e.packedSize, 3u);
  // Numbers are stored low byte first: 3a 83 d3 41 reads as 0x41D3833A.
  EXPECT_EQ(e.crc, 0x41D3833Au);
  EXPECT_EQ(e.method, 0u);
  // The name starts at 29 and is 7 bytes long, so the data starts at 36.
  EXPECT_EQ(e.dataOffset, 36u);
  EXPECT_TRUE(e.hasData);
  EXPECT_EQ(e.dosTime, 0x5A8C6B20u);
  EXPECT_FALSE(e.encrypted);

  // The fixture writer must produce the same 55 bytes from its defaults, with only the width set.
  // A change to those defaults breaks this comparison.
  AlzItem item{"d\\a.txt", "hi!"};
  item.width = 1;
  EXPECT_EQ(fixture::AlzArchive({item}), bytes);
  Decoded d = Decode(source, e);
  EXPECT_TRUE(d.ok) << d.message;
  EXPECT_EQ(d.bytes, "hi!");
}

// Walks one well-formed archive with a folder, an empty file and five widths of size field, then a
// table of altered archives with the exact message expected for each.
TEST(AlzReader, WalkCases) {
  AlzItem folder{"dir", ""};
  folder.width = 0;
  folder.attribute = 0x10;
  AlzItem emptyFile{"empty.txt", ""};
  // Width 0 means the record has no size fields, and the walk must then report no data.
  emptyFile.width = 0;
  std::vector<AlzItem> widths;
  for (unsigned w : {1u, 2u, 3u, 4u, 8u}) {
    // The 200 bytes of text keep the unpacked size within even a one-byte field.
    AlzItem item{"w" + std::to_string(w), fixture::TextData(200, w), fixture::kAlzDeflate};
    item.width = w;
    widths.push_back(item);
  }
  std::vector<AlzItem> items{folder, emptyFile};
  items.insert(items.end(), widths.begin(), widths.end());
  std::string archive = fixture::AlzArchive(items);
  MemorySource source(archive);
  std::vector<alz::Entry> entries;
  std::string message;
  ASSERT_TRUE(alz::WalkDirectory(source, entries, message)) << message;
  ASSERT_EQ(entries.size(), items.size());
  EXPECT_TRUE(entries[0].folder);
  EXPECT_FALSE(entries[0].hasData);
  EXPECT_FALSE(entries[1].folder);
  EXPECT_EQ(entries[1].size, 0u);
  EXPECT_FALSE(entries[1].hasData);
  for (std::size_t i = 2; i < entries.size(); ++i) {
    Decoded d = Decode(source, entries[i]);
    EXPECT_TRUE(d.ok) << d.message;
    EXPECT_EQ(d.bytes, items[i].data);
  }

  struct Row {
    const char* label;
    std::string bytes;
    std::string message;  // empty: success
  };
  std::string good = fixture::AlzArchive({AlzItem{"a", "x"}});
  AlzItem wide{"a", "x"};
  wide.width = 9;
  std::string wideArchive = fixture::AlzArchive({AlzItem{"a", "x"}});
  // The record starts at 8 and its descriptor lies 11 bytes in: 4 of signature, 2 of name length,
  // 1 of attribute and 4 of time. The high half of that byte is the width, so 0x90 asks for 9.
  wideArchive[8 + 11] = static_cast<char>(0x90);
  // A number in a message is an offset: 8 is the start of the first record, good.size() the place
  // of the surplus byte. Taking 16 bytes off removes the 12-byte central directory and the 4-byte
  // end marker, so the "CLZ" put back is a signature one byte short.
  const Row rows[] = {
      {"central directory without its end marker", fixture::AlzArchive({AlzItem{"a", "x"}}, false), ""},
      {"a byte after the end marker", good + "!", "alz: 끝 표식 뒤에 모르는 자료가 있습니다(" + std::to_string(good.size()) + ")"},
      {"not an ALZ", "PK\x03\x04" + good.substr(4), "alz: 알집(.alz) 파일이 아닙니다."},
      {"exactly eight bytes", good.substr(0, 8), "alz: 끝 표식이 없습니다(잘렸거나 조각이 모자랍니다)"},
      {"size width 9", wideArchive, "alz: 크기 자리가 이상합니다(8)"},
      {"unknown signature", good.substr(0, 8) + "XLZ\x01" + good.substr(12), "alz: 모르는 표식(8)"},
      {"record leaves under four bytes", good.substr(0, good.size() - 16) + "CLZ", "alz: 끝 표식이 없습니다(잘렸거나 조각이 모자랍니다)"},
  };
  for (const Row& row : rows) {
    MemorySource s(row.bytes);
    bool ok = alz::WalkDirectory(s, entries, message);
    EXPECT_EQ(ok, row.message.empty()) << row.label << ": " << message;
    // message is shared between the rows and may still hold earlier text, so it is compared only
    // where an error is expected.
    if (!row.message.empty()) {
      EXPECT_EQ(message, row.message) << row.label;
    }
  }
}

TEST(AlzReader, TruncationAtEveryOffsetIsAnErrorNeverACrash) {
  // Three storage methods, so that cuts land in deflated, bzip2 and stored data as well as in
  // headers.
  std::string archive = fixture::AlzArchive({AlzItem{"a.txt", fixture::TextData(300), fixture::kAlzDeflate},
                                             AlzItem{"b.bin", fixture::TextData(200, 2), fixture::kAlzBzip2},
                                             AlzItem{"c", "stored"}});
  for (std::size_t cut = 0; cut < archive.size(); ++cut) {
    MemorySource source(archive.substr(0, cut));
    std::vector<alz::Entry> entries;
    std::string message;
    // Cut right after the central directory's signature the archive is
    // still whole: the end marker after it is optional.
    bool ok = alz::WalkDirectory(source, entries, message);
    // The archive ends with 4 bytes of central directory signature, 8 more bytes and the 4-byte
    // end marker. The one cut that still passes keeps just the signature and drops the last 12.
    EXPECT_EQ(ok, cut == archive.size() - 12) << cut;
    EXPECT_TRUE(ok || !message.empty()) << cut;
  }
}

TEST(AlzReader, NamesInCodePage949) {
  alz::Entry korean;
  korean.name = "\xC7\xD1\xB1\xDB/\xB9\xAE\xBC\xAD.txt";  // 한글/문서.txt
  EXPECT_EQ(alz::NameToUtf8(korean), "한글/문서.txt");
  alz::Entry invalid;
  // One invalid byte sends the whole name to the fallback, where a byte becomes the code point of
  // the same value: FF turns into U+00FF, written C3 BF.
  invalid.name = "bad\xFF\xFF.txt";
  EXPECT_EQ(alz::NameToUtf8(invalid), "bad\xC3\xBF\xC3\xBF.txt");  // the fixed fallback: Latin-1 ÿÿ
  alz::Entry cut;
  // C7 opens a two-byte character whose second byte is missing, so the name counts as invalid and
  // falls back as well.
  cut.name = "cut\xC7";
  EXPECT_EQ(alz::NameToUtf8(cut), "cut\xC3\x87");
  alz::Entry ascii;
  ascii.name = "plain/name.txt";
  EXPECT_EQ(alz::NameToUtf8(ascii), ascii.name);
}

TEST(AlzParts, FindingAndReadingParts) {
  std::string folder = ScratchFolder("alz-parts");
  std::string archive = fixture::AlzArchive({AlzItem{"a.txt", fixture::TextData(4000), fixture::kAlzDeflate},
                                             AlzItem{"b.txt", fixture::NoiseData(3000)}});
  std::vector<std::string> pieces = fixture::AlzParts(archive, {archive.size() / 3, archive.size() * 2 / 3});
  // The capital extension checks that the search for parts ignores the case of ".alz".
  std::string first = Join(folder, "A.ALZ");
  WriteBytes(first, pieces[0]);
  WriteBytes(Join(folder, "A.a00"), pieces[1]);
  WriteBytes(Join(folder, "A.a01"), pieces[2]);
  // A.a02 is absent, so the search must stop after A.a01 and leave this file out.
  WriteBytes(Join(folder, "A.a03"), "beyond a gap: never read");

  bool multi = false;
  std::vector<std::string> parts = alz::FindParts(first, multi);
  EXPECT_TRUE(multi);
  ASSERT_EQ(parts, (std::vector<std::string>{first, Join(folder, "A.a00"), Join(folder, "A.a01")}));
  alz::PartSource source;
  std::string message;
  ASSERT_TRUE(source.Open(parts, message)) << message;
  // The size is that of the joined archive; the 8-byte heads of the later parts do not count.
  EXPECT_EQ(source.Size(), archive.size());
  std::vector<alz::Entry> entries;
  ASSERT_TRUE(source.ReadDirectory(entries, message)) << message;
  ASSERT_EQ(entries.size(), 2u);
  // The generators must return the same data for the same arguments, since the expected content is
  // generated afresh here. Decoding has to read on across the joins between parts.
  EXPECT_EQ(Decode(source, entries[0]).bytes, fixture::TextData(4000));
  EXPECT_EQ(Decode(source, entries[1]).bytes, fixture::NoiseData(3000));

  // An empty first candidate ends the search; another name, no search.
  WriteBytes(Join(folder, "A.a00"), "");
  EXPECT_EQ(alz::FindParts(first, multi), std::vector<std::string>{first});
  // multi was true from the earlier call, so FindParts must reset it. A.a01 still exists but is
  // not reached past the empty A.a00.
  EXPECT_FALSE(multi);
  std::string zip = Join(folder, "A.zip");
  WriteBytes(zip, archive);
  EXPECT_EQ(alz::FindParts(zip, multi), std::vector<std::string>{zip});
  EXPECT_FALSE(multi);

  EXPECT_FALSE(source.Open({Join(folder, "A.a00")}, message));
  EXPECT_EQ(message, "alz: 빈 파일입니다: " + Join(folder, "A.a00"));
  // A later part that holds nothing but its head is empty too.
  WriteBytes(Join(folder, "A.a00"), archive.substr(0, 8));
  EXPECT_FALSE(source.Open({first, Join(folder, "A.a00")}, message));
  EXPECT_EQ(message, "alz: 빈 파일입니다: " + Join(folder, "A.a00"));
  // A missing file must be told apart from an empty one by its message.
  EXPECT_FALSE(source.Open({Join(folder, "gone.alz")}, message));
  EXPECT_EQ(message, "alz: 파일을 열 수 없습니다: " + Join(folder, "gone.alz"));
}

// File names are deliberately at odds with the contents: "x.zip" holding EGGA counts as EGG,
// "x.egg" holding a ZIP signature does not. Fewer than four bytes match neither format.
TEST(ContentTests, FirstFourBytesDecide) {
  std::string folder = ScratchFolder("content-tests");
  struct Row {
    const char* name;
    std::string bytes;
    bool egg;
    bool alz;
  };
  const Row rows[] = {
      {"empty.egg", "", false, false},
      {"three.egg", "EGG", false, false},
      {"x.zip", "EGGA and more", true, false},
      {"x.egg", "PK\x03\x04", false, false},
      {"a.alz", std::string("ALZ\x01", 4), false, true},
      {"b.alz", std::string("ALZ\x02rest", 8), false, false},
      {"c.dat", std::string("ALZ\x01", 4) + "more", false, true},
  };
  for (const Row& row : rows) {
    std::string path = Join(folder, row.name);
    WriteBytes(path, row.bytes);
    EXPECT_EQ(IsEggFile(path), row.egg) << row.name;
    EXPECT_EQ(IsAlzFile(path), row.alz) << row.name;
  }
#ifndef _WIN32
  // A pipe is not read at all: its bytes belong to whoever reads the input.
  std::string fifo = Join(folder, "pipe.egg");
  // Opening a pipe for reading normally waits for a writer, and there is none here, so a test that
  // opened it would hang instead of failing.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(IsEggFile(fifo));
  EXPECT_FALSE(IsAlzFile(fifo));
#endif
  EXPECT_FALSE(IsEggFile(Join(folder, "missing")));
  EXPECT_FALSE(IsAlzFile(folder));
  EXPECT_FALSE(IsEggFile(folder));
}

}  // namespace
