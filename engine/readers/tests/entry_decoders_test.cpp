// The entry decoders: every method of both formats over the sizes where
// buffers turn over, payloads from the real compression tools, and the
// refusals and damage cases.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/readers/entry_decoders.h"
#include "engine/readers/tests/reader_test_util.h"

using namespace readers_test;
using fixture::AlzItem;
using fixture::EggItem;

namespace {

// Walks the body and decodes its single entry from the same bytes. A failed walk, or a count other
// than one, comes back as a failure starting with "walk: ", so it cannot be mistaken for a
// decoder's own message, which the tests expect to start with "egg: ".
Decoded DecodeOnlyEggEntry(const std::string& body) {
  bool ok = false;
  std::string message;
  auto entries = WalkEgg(body, ok, message);
  if (!ok || entries.size() != 1) return Decoded{false, {}, "walk: " + message};
  MemorySource source(body);
  return Decode(source, entries[0]);
}

// The ALZ counterpart. It takes the whole archive, not a body without its header, because here the
// walk and the decoder both read from the same source.
Decoded DecodeOnlyAlzEntry(const std::string& archive) {
  MemorySource source(archive);
  std::vector<alz::Entry> entries;
  std::string message;
  if (!alz::WalkDirectory(source, entries, message) || entries.size() != 1) {
    return Decoded{false, {}, "walk: " + message};
  }
  return Decode(source, entries[0]);
}

// Each power of two comes with its neighbours, so a loop that mishandles an exactly full buffer,
// or one byte beyond it, is caught at 64 KiB and at 256 KiB. The last size is 3 MiB + 7, which
// runs 7 bytes past the 3 MiB dictionary used below.
const std::size_t kSizes[] = {0, 1, 65535, 65536, 65537, 262143, 262144, 262145, 3 * 1024 * 1024 + 7};

TEST(EntryDecoders, RoundTripEveryMethodFormatAndSize) {
  for (std::size_t size : kSizes) {
    // Sizes up to 65537 take noise, those from 262143 on take text.
    std::string data = size > 100000 ? fixture::TextData(size, 9) : fixture::NoiseData(size, 9);
    struct Variant {
      const char* label;
      EggItem item;
    };
    // Each size gets 13 EGG variants: four methods with and without the end marker, then five
    // special layouts. The loop after them sends each through the same walk and decode.
    std::vector<Variant> variants;
    for (int method : {fixture::kEggStored, fixture::kEggDeflate, fixture::kEggBzip2, fixture::kEggLzma}) {
      for (bool marker : {true, false}) {
        EggItem item{"f", data, method};
        item.markerAfterBlock = marker;
        variants.push_back({"egg", item});
      }
    }
    // The reader has to accept a Deflate or Bzip2 payload both with and without 4 bytes in front
    // of it. The plain forms were added in the loop above, so both branches run for each size.
    EggItem prefixed{"f", data, fixture::kEggDeflate};
    prefixed.deflatePrefix = true;
    variants.push_back({"egg deflate with 4 leading bytes", prefixed});
    EggItem bz{"f", data, fixture::kEggBzip2};
    bz.bzip2Prefix = true;
    variants.push_back({"egg bzip2 with 4 leading bytes", bz});
    // An LZMA stream may close with an explicit end marker or stop when the known size is reached.
    // The decoder must handle both, and must not count the marker as content.
    EggItem eopm{"f", data, fixture::kEggLzma};
    eopm.lzmaEndMarker = true;
    variants.push_back({"egg lzma with end marker", eopm});
    EggItem oddDictionary{"f", data, fixture::kEggLzma};
    oddDictionary.lzmaDictionary = 3u << 20;  // not a power of two
    variants.push_back({"egg lzma with a 3 MiB dictionary", oddDictionary});
    EggItem tinyDictionary{"f", data, fixture::kEggLzma};
    // 4097 bytes is far smaller than most of the data here, so matches are limited to a short
    // window that turns over many times.
    tinyDictionary.lzmaDictionary = 4096 + 1;
    variants.push_back({"egg lzma with a 4 KiB + 1 dictionary", tinyDictionary});
    for (const Variant& v : variants) {
      Decoded d = DecodeOnlyEggEntry(fixture::EggBody({v.item}));
      EXPECT_TRUE(d.ok) << v.label << " method " << v.item.method << " size " << size << ": " << d.message;
      // Compared inside EXPECT_TRUE, not with EXPECT_EQ, so a failure prints the label and not two
      // strings of up to 3 MiB.
      EXPECT_TRUE(d.bytes == data) << v.label << " method " << v.item.method << " size " << size;
    }
    for (int method : {fixture::kAlzStored, fixture::kAlzDeflate, fixture::kAlzBzip2}) {
      Decoded d = DecodeOnlyAlzEntry(fixture::AlzArchive({AlzItem{"f", data, method}}));
      EXPECT_TRUE(d.ok) << "alz method " << method << " size " << size << ": " << d.message;
      EXPECT_TRUE(d.bytes == data) << "alz method " << method << " size " << size;
    }
  }
}

// Content that is itself a compressed stream must come out as it went in:
// the library must not decompress it a second time.
TEST(EntryDecoders, CompressedContentIsNotDecodedTwice) {
  std::string inner = fixture::Bzip2(fixture::TextData(50000));
  // A complete small gzip file made by hand: the 10-byte head, the raw Deflate data, then the CRC
  // and the length 7 of "payload". The explicit count 10 is needed because the literal contains
  // zero bytes, at which a plain C string would end.
  std::string gz = std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\xFF", 10) + fixture::RawDeflate("payload") +
                   fixture::Le32(fixture::Crc32("payload")) + fixture::Le32(7);
  // Both contents start with a signature that a format-detecting library recognises. If it looked
  // for another layer after the first, the result would be the inner text and the comparison would
  // fail.
  for (const std::string& content : {inner, gz}) {
    for (int method : {fixture::kEggDeflate, fixture::kEggBzip2, fixture::kEggLzma}) {
      Decoded d = DecodeOnlyEggEntry(fixture::EggBody({EggItem{"x", content, method}}));
      EXPECT_TRUE(d.ok) << method << ": " << d.message;
      EXPECT_TRUE(d.bytes == content) << method;
    }
    for (int method : {fixture::kAlzDeflate, fixture::kAlzBzip2}) {
      Decoded d = DecodeOnlyAlzEntry(fixture::AlzArchive({AlzItem{"x", content, method}}));
      EXPECT_TRUE(d.ok) << method << ": " << d.message;
      EXPECT_TRUE(d.bytes == content) << method;
    }
  }
}

#ifndef _WIN32
// Payloads made by the gzip, bzip2 and xz programs.
TEST(EntryDecoders, PayloadsFromTheRealTools) {
  std::string folder = ScratchFolder("tool-payloads");
  std::string data = fixture::TextData(300000, 5);
  std::string input = folder + "/input";
  WriteBytes(input, data);
  // Feeds the input file to a command through the shell and returns what it wrote. A failing tool
  // is recorded with EXPECT, since ASSERT cannot be used in a lambda that returns a value; the
  // ASSERT checks on the sizes then stop the test.
  auto run = [&](const std::string& command, const std::string& output) {
    std::string full = command + " < '" + input + "' > '" + output + "'";
    EXPECT_EQ(std::system(full.c_str()), 0) << full;
    std::string bytes;
    std::ifstream in(output, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return bytes;
  };
  // -n keeps the file name and time out of the head, which is what makes its length fixed.
  std::string gz = run("gzip -n -9 -c", folder + "/out.gz");
  // A 10-byte head and an 8-byte trailer make 18. The check also keeps the subtraction two lines
  // below from wrapping around.
  ASSERT_GT(gz.size(), 18u);
  ASSERT_EQ(static_cast<unsigned char>(gz[3]), 0u);  // no name or extra fields: the head is 10 bytes
  std::string deflate = gz.substr(10, gz.size() - 18);
  std::string bz2 = run("bzip2 -c", folder + "/out.bz2");
  std::string lz = run("xz --format=lzma -c", folder + "/out.lzma");
  // The 13 bytes are 1 + 4 + 8. The EGG block below keeps the first 5 as its properties, puts
  // their length in front, and leaves out the 8-byte size because the entry already has its own.
  ASSERT_GT(lz.size(), 13u);
  // .lzma: coder byte, dictionary, u64 size (unknown), then the data with
  // an end marker.
  std::string lzmaBlock = std::string("\x09\x14", 2) + fixture::Le16(5) + lz.substr(0, 5) + lz.substr(13);

  struct Row {
    const char* label;
    int method;
    std::string packed;
  };
  const Row rows[] = {{"gzip", fixture::kEggDeflate, deflate},
                      {"bzip2", fixture::kEggBzip2, bz2},
                      {"xz --format=lzma", fixture::kEggLzma, lzmaBlock}};
  for (const Row& row : rows) {
    EggItem item{"t", data, row.method};
    // Replaces the payload only. The declared size and CRC still belong to data, so the tool's
    // output is checked against the original content.
    item.packed = row.packed;
    Decoded d = DecodeOnlyEggEntry(fixture::EggBody({item}));
    EXPECT_TRUE(d.ok) << row.label << ": " << d.message;
    EXPECT_TRUE(d.bytes == data) << row.label;
  }
  // ALZ takes the same two payloads unchanged; it has no LZMA method in these tests.
  for (const auto& [method, packed] : {std::pair{fixture::kAlzDeflate, deflate}, std::pair{fixture::kAlzBzip2, bz2}}) {
    AlzItem item{"t", data, method};
    item.packed = packed;
    Decoded d = DecodeOnlyAlzEntry(fixture::AlzArchive({item}));
    EXPECT_TRUE(d.ok) << method << ": " << d.message;
    EXPECT_TRUE(d.bytes == data) << method;
  }
}
#endif

// An entry that must be refused. An empty message means that any text will do, for cases where the
// wording is not fixed by the reader.
struct EggFailureRow {
  const char* label;
  EggItem item;
  std::string message;
};

// Takes the item by value, so the change touches a copy and the shared const items stay intact for
// the rows after it.
EggItem With(EggItem item, const std::function<void(EggItem&)>& change) {
  change(item);
  return item;
}

TEST(EntryDecoders, EggRefusalsAndDamage) {
  const std::string data = fixture::TextData(100000, 2);
  const EggItem stored{"s.bin", data};
  const EggItem deflate{"d.bin", data, fixture::kEggDeflate};
  const EggItem bzip2{"b.bin", data, fixture::kEggBzip2};
  const EggItem lzma{"l.bin", data, fixture::kEggLzma};
  const std::string crc = "egg: 검사값(CRC)이 다릅니다 — 파일이 손상됐습니다: ";
  // Each row changes one thing in an otherwise good entry of 100000 bytes. CRC rows flip a single
  // bit, so the value is sure to differ. Size rows show both numbers: decoding gives 100000 where
  // 100001 is declared, and two blocks declare 200000 while the last one alone gives 100000. The
  // Bzip2 row has no "BZh" at offset 0 or 4, the two places where it may stand. 0xE1 is 225, one
  // above the highest valid LZMA coder byte, 9 * 5 * 5 - 1 = 224.
  const EggFailureRow rows[] = {
      {"encrypted", With(deflate, [](EggItem& i) { i.encrypted = true; }),
       "egg: 암호가 걸린 항목입니다(아직 지원하지 않습니다): d.bin"},
      {"AZO", With(stored, [](EggItem& i) { i.method = fixture::kEggAzo; }),
       "egg: 이 항목은 «AZO»(알집 고유 압축)로 눌려 있어 풀 수 없습니다: s.bin"},
      {"unknown method", With(stored, [](EggItem& i) { i.method = 9; }), "egg: 모르는 압축 방식(알 수 없음): s.bin"},
      {"empty entry with a CRC", EggItem{"e", ""}.crc ? EggItem{"e", ""} : With(EggItem{"e", ""}, [](EggItem& i) { i.crc = 1; }),
       "egg: 빈 항목인데 검사값이 0 이 아닙니다(깨진 파일): e"},
      {"no block", With(stored, [](EggItem& i) { i.block = false; }),
       "egg: 자료 블록이 없습니다(잘린 파일일 수 있습니다): s.bin"},
      {"stored CRC flipped", With(stored, [](EggItem& i) { i.crc = fixture::Crc32(i.data) ^ 1; }), crc + "s.bin"},
      {"bzip2 CRC flipped", With(bzip2, [](EggItem& i) { i.crc = fixture::Crc32(i.data) ^ 0x80000000u; }), crc + "b.bin"},
      {"lzma CRC flipped", With(lzma, [](EggItem& i) { i.crc = fixture::Crc32(i.data) ^ 4; }), crc + "l.bin"},
      {"stored shorter than its size", With(stored, [](EggItem& i) { i.packed = i.data.substr(1); }),
       "egg: 저장된 자료가 짧습니다(잘린 파일): s.bin"},
      {"bzip2 size one more", With(bzip2, [](EggItem& i) { i.fileLength = i.data.size() + 1; }),
       "egg: 푼 크기가 다릅니다(100000 != 100001): b.bin"},
      {"lzma size one less", With(lzma, [](EggItem& i) { i.fileLength = i.data.size() - 1; }), ""},
      {"bzip2 without BZh", With(bzip2, [](EggItem& i) { i.packed = "XXXXYYYY" + fixture::Bzip2(i.data).substr(3); }),
       "egg: Bzip2 머리를 알아볼 수 없습니다: b.bin"},
      {"lzma property length 0", With(lzma, [](EggItem& i) { i.lzmaPropertyBytes = 0; }),
       "egg: LZMA 머리를 알아볼 수 없습니다: l.bin"},
      {"lzma property length 4", With(lzma, [](EggItem& i) { i.lzmaPropertyBytes = 4; }),
       "egg: LZMA 머리를 알아볼 수 없습니다: l.bin"},
      {"lzma property length 9", With(lzma, [](EggItem& i) { i.lzmaPropertyBytes = 9; }),
       "egg: LZMA 머리를 알아볼 수 없습니다: l.bin"},
      {"lzma dictionary above 128 MiB", With(lzma, [](EggItem& i) { i.lzmaDictionary = (1u << 27) + 1; }),
       "egg: LZMA 머리를 알아볼 수 없습니다: l.bin"},
      {"lzma coder byte 0xE1",
       With(lzma, [](EggItem& i) { i.packed = std::string("\x09\x14\x05\x00\xE1\x00\x00\x01\x00", 9) + "rest of it"; }),
       "egg: LZMA 속성이 이상합니다: l.bin"},
      // Properties that would make the stream begin with "LRZI": refused as a
      // header, never handed to anything that runs a program.
      {"lzma properties spelling LRZI",
       With(lzma, [](EggItem& i) { i.packed = std::string("\x09\x14\x05\x00LRZI\x00", 9) + "rest of it"; }), ""},
      {"two blocks, only the last decoded", With(deflate, [](EggItem& i) { i.blocks = 2; i.fileLength = 2 * i.data.size(); }),
       "egg: 푼 크기가 다릅니다(100000 != 200000): d.bin"},
  };
  for (const EggFailureRow& row : rows) {
    Decoded d = DecodeOnlyEggEntry(fixture::EggBody({row.item}));
    EXPECT_FALSE(d.ok) << row.label;
    if (!row.message.empty()) {
      EXPECT_EQ(d.message, row.message) << row.label;
    } else {
      // Even where the text is open, a refusal without any message would leave the user with
      // nothing to read.
      EXPECT_FALSE(d.message.empty()) << row.label;
    }
  }

  // Damaged Deflate data: the library reports it in its own words.
  EggItem broken = deflate;
  std::string packed = fixture::RawDeflate(data);
  // Changes two neighbouring bytes in the middle, so the stream starts well and some output may
  // already have reached the sink before the failure.
  packed[packed.size() / 2] ^= 0x55;
  packed[packed.size() / 2 + 1] ^= 0x55;
  broken.packed = packed;
  Decoded d = DecodeOnlyEggEntry(fixture::EggBody({broken}));
  EXPECT_FALSE(d.ok);
  EXPECT_FALSE(d.message.empty());
  // rfind with position 0 tests for a prefix. The library's words may vary, but the reader must
  // still put its own tag in front.
  EXPECT_EQ(d.message.rfind("egg: ", 0), 0u) << d.message;
}

TEST(EntryDecoders, StoredEntriesTakeTheirBytesFromEachFormatsEnd) {
  // Four packed bytes more than the size: EGG data are the last bytes, ALZ
  // data the first.
  EggItem egg{"e", "DATA"};
  egg.packed = "padDATA!";
  egg.packed = "1234DATA";
  // 8 packed bytes with a size of 4: the reader skips 8 - 4 = 4 bytes and takes "DATA" from the
  // end. Reading from the front would give "1234" and fail the CRC as well.
  Decoded d = DecodeOnlyEggEntry(fixture::EggBody({egg}));
  EXPECT_TRUE(d.ok) << d.message;
  EXPECT_EQ(d.bytes, "DATA");
  AlzItem alz{"a", "DATA"};
  // The same surplus on the other side: ALZ reads the first 4 bytes and ignores the rest.
  alz.packed = "DATA1234";
  d = DecodeOnlyAlzEntry(fixture::AlzArchive({alz}));
  EXPECT_TRUE(d.ok) << d.message;
  EXPECT_EQ(d.bytes, "DATA");

  // Size 0 with CRC 0 succeeds without calling the sink.
  egg::Entry empty;
  empty.name = "empty";
  // The source has no bytes at all, so success here cannot depend on reading anything.
  MemorySource none("");
  bool called = false;
  std::string message;
  // The assignment inside the return both records the call and tells the decoder to go on.
  EXPECT_TRUE(egg::DecodeEntry(none, empty, [&](const unsigned char*, std::size_t) { return called = true; }, message));
  EXPECT_FALSE(called);
}

TEST(EntryDecoders, AlzRefusalsAndDamage) {
  const std::string data = fixture::TextData(80000, 4);
  // The Korean name in code page 949, two bytes per syllable. The expected message has it in
  // UTF-8, so the row also checks that names are converted before they reach the user.
  const std::string name949 = "\xC7\xD1\xB1\xDB.txt";
  struct Row {
    const char* label;
    AlzItem item;
    std::string message;
  };
  AlzItem encrypted{name949, data, fixture::kAlzDeflate};
  encrypted.encrypted = true;
  AlzItem crc{"c.bin", data, fixture::kAlzBzip2};
  crc.crc = fixture::Crc32(data) ^ 1;
  AlzItem unknown{"u.bin", data, 7};
  // The method says Bzip2 but the payload is four other bytes, so the header check has to refuse
  // it before any decoding.
  AlzItem noBzh{"n.bin", data, fixture::kAlzBzip2};
  noBzh.packed = "ABCD";
  AlzItem shortStored{"s.bin", data};
  // 10 bytes for a declared 80000: a stored entry can be refused by comparing the two lengths.
  shortStored.packed = data.substr(0, 10);
  AlzItem bigger{"g.bin", data, fixture::kAlzDeflate};
  // One byte more than the stream holds. The row leaves the text open, and the loop below asks
  // only for the format's prefix.
  bigger.size = data.size() + 1;
  AlzItem emptyCrc{"z", ""};
  // No content has the CRC 0, so any other value with a size of 0 means that the record is
  // damaged.
  emptyCrc.crc = 5;
  const Row rows[] = {
      {"encrypted, Korean name", encrypted, "alz: 암호가 걸린 항목입니다(아직 지원하지 않습니다): 한글.txt"},
      {"CRC flipped", crc, "alz: 검사값(CRC)이 다릅니다 — 파일이 손상됐습니다: c.bin"},
      {"unknown method", unknown, "alz: 모르는 압축 방식(알 수 없음): u.bin"},
      {"bzip2 without BZh", noBzh, "alz: Bzip2 머리를 알아볼 수 없습니다: n.bin"},
      {"stored too short", shortStored, "alz: 저장된 자료가 짧습니다(잘린 파일): s.bin"},
      {"size one more", bigger, ""},
      {"empty with a CRC", emptyCrc, "alz: 빈 항목인데 검사값이 0 이 아닙니다(깨진 파일): z"},
  };
  for (const Row& row : rows) {
    Decoded d = DecodeOnlyAlzEntry(fixture::AlzArchive({row.item}));
    EXPECT_FALSE(d.ok) << row.label;
    if (!row.message.empty()) {
      EXPECT_EQ(d.message, row.message) << row.label;
    } else {
      EXPECT_EQ(d.message.rfind("alz: ", 0), 0u) << row.label << ": " << d.message;
    }
  }
}

// A source cut short inside the packed data: the synthetic trailer never
// arrives and the library has no text of its own for that.
TEST(EntryDecoders, SourceEndingInsideThePackedData) {
  std::string data = fixture::TextData(200000, 6);
  // Stored data are not part of this test, since they do not pass through the library.
  for (int method : {fixture::kEggDeflate, fixture::kEggBzip2, fixture::kEggLzma}) {
    std::string body = fixture::EggBody({EggItem{"cut.bin", data, method}});
    bool ok = false;
    std::string message;
    auto entries = WalkEgg(body, ok, message);
    ASSERT_TRUE(ok) << message;
    // The walk used the whole body, so the entry is correct and promises the full packed size;
    // only the source handed to the decoder stops halfway. Walking the short body instead would
    // fail before the decoder was reached.
    MemorySource cut(body.substr(0, entries[0].dataOffset + entries[0].packedSize / 2));
    Decoded d = Decode(cut, entries[0]);
    EXPECT_FALSE(d.ok) << method;
    EXPECT_EQ(d.message.rfind("egg: ", 0), 0u) << d.message;
    // Longer than the general phrase alone, so something specific has to follow it even though the
    // library supplies no text.
    EXPECT_GT(d.message.size(), std::string("egg: 자료가 손상됐습니다: ").size()) << d.message;
  }

  // Fewer than 8 bytes of a longer block.
  egg::Entry shortBlock;
  shortBlock.name = "short.bin";
  shortBlock.size = 100;
  shortBlock.hasBlock = true;
  shortBlock.method = fixture::kEggDeflate;
  // The entry promises 40 packed bytes and the source has 5. It is built by hand because a walk
  // would not let a block reach beyond its stream.
  shortBlock.packedSize = 40;
  MemorySource five("12345");
  Decoded d = Decode(five, shortBlock);
  EXPECT_FALSE(d.ok);
  EXPECT_EQ(d.message, "egg: 블록이 너무 짧습니다: short.bin");
}

TEST(EntryDecoders, ASinkThatStopsEndsDecodingWithoutAnError) {
  // The content has to be large enough to arrive in at least two pieces, or the sink would never
  // get to refuse one.
  std::string data = fixture::TextData(600000, 7);
  for (int method : {fixture::kEggStored, fixture::kEggDeflate}) {
    std::string body = fixture::EggBody({EggItem{"f", data, method}});
    bool ok = false;
    std::string message;
    auto entries = WalkEgg(body, ok, message);
    ASSERT_TRUE(ok);
    MemorySource source(body);
    int calls = 0;
    // The sink accepts the first piece and refuses the second. DecodeEntry still returns true, so
    // that result does not prove the entry was delivered in full: a caller that stops early has to
    // remember it did.
    EXPECT_TRUE(egg::DecodeEntry(source, entries[0], [&](const unsigned char*, std::size_t) { return ++calls > 1 ? false : true; },
                                 message));
    // Exactly two calls: after a refusal the sink must not be called again.
    EXPECT_EQ(calls, 2);
  }
}

TEST(EntryDecoders, Crc32MatchesZlib) {
  for (std::size_t size : {0u, 1u, 7u, 4096u, 100001u}) {
    std::string data = fixture::NoiseData(size, 3);
    // Crc32Update works on the raw running state: the caller starts it with all ones and inverts
    // the result at the end, which lets the data be fed in pieces. For size 0 the state is
    // unchanged, and ~0xFFFFFFFF gives 0, the CRC that an empty entry must have.
    EXPECT_EQ(~Crc32Update(0xFFFFFFFFu, data.data(), data.size()), fixture::Crc32(data)) << size;
  }
}

}  // namespace
