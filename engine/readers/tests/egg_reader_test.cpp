// The EGG container reader: volume headers, the directory walk and volume
// chains, checked on hand-written bytes and on archives from the fixture
// writer.
#include <gtest/gtest.h>

#include "engine/readers/egg_reader.h"
#include "engine/readers/tests/reader_test_util.h"

using namespace readers_test;
using fixture::EggItem;

namespace {

// Builds the path from char8_t, so the bytes are taken as UTF-8 on each platform; a path made from
// a plain std::string would go through the narrow code page on Windows.
std::filesystem::path U8Path(const std::string& p) { return std::filesystem::path(std::u8string(p.begin(), p.end())); }

// Turns hex digit pairs into bytes, so "45474741" becomes "EGGA". Blanks and newlines are skipped
// only between pairs: the two digits of a byte must stand together and the count of digits must be
// even, because each step reads p[0] and p[1] and moves on by two.
std::string Hex(const char* text) {
  std::string out;
  // Or-ing with 0x20 folds upper case to lower, so 'A' and 'a' both give 10. There is no check for
  // other characters.
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  for (const char* p = text; *p != '\0';) {
    if (*p == ' ' || *p == '\n') {
      ++p;
      continue;
    }
    out.push_back(static_cast<char>(nibble(p[0]) * 16 + nibble(p[1])));
    p += 2;
  }
  return out;
}

// One stored entry "d\hi.txt" = "hi!", written out by hand from the record
// layouts; the offsets in the comments are those the reader must report.
const char* const kHandWrittenEgg =
    "45474741 0001 78563412 00000000"        // 0: EGGA, version, id 0x12345678, reserved
    "2282e208"                                // 14: end of the volume header -> body at 18
    "e390850a 00000000 0300000000000000"      // body 0: file header, id 0, length 3
    "ac91850a 00 0800 645c68692e747874"      // 16: name field, 8 bytes "d\hi.txt"
    "0b95862c 00 0900 00803ed5dee1d901 20"   // 31: Windows info, time 0x01d9e1ded53e8000
    "2282e208"                                // 47: end of the entry's fields
    "130cb502 00 00 03000000 03000000 3a83d341"  // 51: block: stored, 3 -> 3, CRC of "hi!"
    "2282e208"                                // 69: end marker -> data at 73
    "686921"                                  // 73: "hi!"
    "2282e208";                               // 76: closing end marker, total 80

// Ties three things to one set of bytes: the header parser, the directory walk and the fixture
// writer. The other tests build their archives with that writer, so the byte comparison here is
// what anchors them to a layout that was not produced by the same code.
TEST(EggReader, HandWrittenArchiveReadsAtTheLayoutsOffsets) {
  std::string bytes = Hex(kHandWrittenEgg);
  // 14 fixed header bytes plus the 4-byte end marker make 18; the body is 80. A slip in the hex
  // text stops the test here instead of showing up as a puzzling offset later.
  ASSERT_EQ(bytes.size(), 18u + 80u);
  egg::VolumeHeader header = egg::ReadVolumeHeader(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  ASSERT_TRUE(header.ok);
  EXPECT_EQ(header.headerId, 0x12345678u);
  EXPECT_EQ(header.bodyStart, 18u);
  EXPECT_EQ(header.previousId, 0u);

  bool ok = false;
  std::string message;
  // The walk gets the body without its volume header, so the offsets it reports count from the
  // body's start and not from the start of the file.
  std::vector<egg::Entry> entries = WalkEgg(bytes.substr(18), ok, message);
  ASSERT_TRUE(ok) << message;
  ASSERT_EQ(entries.size(), 1u);
  const egg::Entry& e = entries[0];
  EXPECT_EQ(e.name, "d/hi.txt");
  EXPECT_FALSE(e.folder);
  EXPECT_EQ(e.size, 3u);
  EXPECT_TRUE(e.hasBlock);
  EXPECT_EQ(e.method, 0u);
  EXPECT_EQ(e.packedSize, 3u);
  // Stored little-endian as 3a 83 d3 41. The next check computes the same value from the content,
  // so neither the constant nor the fixture's CRC function is trusted alone.
  EXPECT_EQ(e.crc, 0x41D3833Au);
  EXPECT_EQ(e.crc, fixture::Crc32("hi!"));
  // The block head starts at 51 and takes 18 bytes, which leads to 69; the 4-byte end marker after
  // it moves the data to 73. A reader that did not step over the marker would report 69.
  EXPECT_EQ(e.dataOffset, 73u);
  EXPECT_EQ(e.time, 0x01d9e1ded53e8000ull);
  EXPECT_FALSE(e.encrypted);

  // The writer produces the same bytes for the same archive.
  EggItem item{"d\\hi.txt", "hi!"};
  item.time = 0x01d9e1ded53e8000ull;
  EXPECT_EQ(fixture::EggArchive({item}), bytes);

  // The source must hold the same bytes that were walked. With the volume header left in,
  // dataOffset 73 would point 18 bytes too early.
  MemorySource source(bytes.substr(18));
  Decoded d = Decode(source, e);
  EXPECT_TRUE(d.ok) << d.message;
  EXPECT_EQ(d.bytes, "hi!");
}

TEST(EggReader, VolumeHeaders) {
  auto parse = [](const std::string& b) {
    return egg::ReadVolumeHeader(reinterpret_cast<const unsigned char*>(b.data()), b.size());
  };
  // The length claims 100 bytes, so the null pointer itself has to be refused before anything is
  // read. The result must also carry a zero id, not leftover values.
  EXPECT_FALSE(egg::ReadVolumeHeader(nullptr, 100).ok);
  EXPECT_EQ(egg::ReadVolumeHeader(nullptr, 100).headerId, 0u);

  // Own id 7, previous 6, next 8: three different numbers, so a mix-up between the fields cannot
  // pass.
  std::string split = fixture::EggVolumeHeader(7, true, 6, 8);
  egg::VolumeHeader h = parse(split);
  ASSERT_TRUE(h.ok);
  EXPECT_EQ(h.headerId, 7u);
  EXPECT_EQ(h.previousId, 6u);
  EXPECT_EQ(h.nextId, 8u);
  EXPECT_EQ(h.bodyStart, split.size());

  // Not ok: too short, wrong signature, a field running past the bytes,
  // no end marker among the first 64 fields.
  EXPECT_FALSE(parse(split.substr(0, 13)).ok);
  // Losing the last byte cuts the end marker, while the fixed part and the split field are still
  // whole.
  EXPECT_FALSE(parse(split.substr(0, split.size() - 1)).ok);
  std::string wrong = split;
  wrong[0] = 'F';
  EXPECT_FALSE(parse(wrong).ok);
  // Keeps just the 14 fixed bytes, so that the fields after them can be put together by hand.
  std::string head = split.substr(0, 14);
  // A field with no data: 4 bytes of signature, 1 flag byte and a 16-bit length of 0, so 7 bytes
  // in all. It is used purely as filler to count fields.
  std::string field = fixture::Le32(0x04C63672) + std::string(1, '\0') + fixture::Le16(0);
  std::string many = head;
  for (int i = 0; i < 64; ++i) many += field;
  // The end marker would be the 65th item here and is not reached. With 63 fillers, as below, it
  // is the 64th and still counts, so the pair of checks pins the limit from both sides.
  EXPECT_FALSE(parse(many + fixture::Le32(0x08E28222)).ok);
  std::string enough = head;
  for (int i = 0; i < 63; ++i) enough += field;
  EXPECT_TRUE(parse(enough + fixture::Le32(0x08E28222)).ok);

  // A later split field overwrites an earlier one; one under 8 bytes is
  // skipped.
  std::string two = head + fixture::Le32(0x24F5A262) + std::string(1, '\0') + fixture::Le16(8) + fixture::Le32(1) +
                     fixture::Le32(2) + fixture::Le32(0x24F5A262) + std::string(1, '\0') + fixture::Le16(4) +
                     fixture::Le32(9) + fixture::Le32(0x24F5A262) + std::string(1, '\x01') + fixture::Le16(8) +
                     fixture::Le32(3) + fixture::Le32(4) + fixture::Le32(0x08E28222);
  // The three split fields hold (1, 2), then a 4-byte one with 9, then (3, 4). Ending at 3 and 4
  // shows that the last full field wins; a short field that was read anyway, or a first field that
  // stuck, would give other numbers.
  h = parse(two);
  ASSERT_TRUE(h.ok);
  EXPECT_EQ(h.previousId, 3u);
  EXPECT_EQ(h.nextId, 4u);
}

// One directory walk: the bytes of a body, whether the walk should succeed, and the exact text
// when it should not. The number in many messages is the body offset of the record that stopped
// the walk.
struct WalkRow {
  const char* label;
  std::string body;
  bool ok;
  std::string message;  // when !ok
};

TEST(EggReader, WalkEdgeCases) {
  using fixture::Le16;
  using fixture::Le32;
  using fixture::Le64;
  const std::string end = Le32(0x08E28222);
  // Signature, file id 0 and length 0, 16 bytes together. A record placed right after it therefore
  // starts at offset 16.
  const std::string fileHeader = Le32(0x0A8590E3) + Le32(0) + Le64(0);
  // For a one-letter name this gives 4 + 1 + 2 + 1 = 8 bytes, so whatever follows fileHeader +
  // name("a") starts at 24, the offset that several rows expect.
  auto name = [](const std::string& n) { return Le32(0x0A8591AC) + std::string(1, '\0') + Le16(n.size()) + n; };
  EggItem info{"x", "abc"};
  info.time = 1;
  std::string infoBody = fixture::EggBody({info});
  // The file header takes 16 bytes and the name field for "x" 8, so the Windows field starts at
  // 24. Its length sits 5 bytes in, at 29, and its 9 data bytes run from 31 to 39. The row lowers
  // the length to 8 and removes byte 39, which keeps the records after it aligned.
  std::string shortInfo = infoBody;
  // Declare 8 data bytes for the Windows information field.
  shortInfo[16 + 7 + 1 + 5] = 8;
  shortInfo.erase(16 + 8 + 7 + 8, 1);
  // Offsets in the messages follow from the record sizes. A block head is 18 bytes, so after a
  // 16-byte file header and an 8-byte name its data would start at 42, where 500 bytes are
  // declared and 5 exist. The block row without a file header still supplies a full 18-byte head,
  // so it fails for the missing entry and not for being cut. The end marker rows differ by one
  // marker: 2048 * 4 = 8192 bytes pass, 2049 * 4 = 8196 do not.
  const WalkRow rows[] = {
      {"empty stream", "", true, ""},
      {"8192 bytes of end markers", [&] { std::string s; for (int i = 0; i < 2048; ++i) s += end; return s; }(), true, ""},
      {"8196 bytes of end markers exceed the record allowance",
       [&] { std::string s; for (int i = 0; i < 2049; ++i) s += end; return s; }(), false,
       "egg: 구조가 끝나지 않는다(깨진 파일)"},
      {"file header without a name", fileHeader + end, false, "egg: 이름 없는 항목이 있습니다(깨진 파일)"},
      {"block before any file header", Le32(0x02B50C13) + std::string(14, '\0'), false, "egg: 파일 머리 없는 블록(0)"},
      {"volume header inside the body", Le32(0x41474745) + std::string(3, '\0') + end, false,
       "egg: 몸통 안에서 권 머리를 만났다 — 권 순서가 틀렸습니다(0)"},
      {"unknown signature", fileHeader + name("a") + Le32(0x11223344) + std::string(3, '\0'), false,
       "egg: 모르는 표식(24)"},
      {"Windows information of 8 bytes", shortInfo, false, "egg: 모르는 표식(24)"},
      {"cut signature", end + "ab", false, "egg: 4 에서 잘렸다"},
      {"cut file header", fileHeader.substr(0, 10), false, "egg: 파일 머리가 잘렸다(0)"},
      {"field beyond the stream", fileHeader + Le32(0x0A8591AC) + std::string(1, '\0') + Le16(40) + "abc", false,
       "egg: 확장 필드가 파일 밖을 가리킨다(16)"},
      {"block data beyond the stream",
       fileHeader + name("a") + Le32(0x02B50C13) + std::string(2, '\0') + Le32(5) + Le32(500) + Le32(0) + "abcde",
       false, "egg: 블록이 파일 밖을 가리킨다(권이 모자랄 수 있습니다 · 42)"},
  };
  for (const WalkRow& row : rows) {
    bool ok = false;
    std::string message;
    // The entries are dropped on purpose: these rows are about the verdict and its text alone.
    WalkEgg(row.body, ok, message);
    EXPECT_EQ(ok, row.ok) << row.label << ": " << message;
    if (!row.ok) {
      EXPECT_EQ(message, row.message) << row.label;
    }
  }
}

TEST(EggReader, WalkShapesOfEntries) {
  // Data directly after the block head, and after an end marker.
  for (bool marker : {true, false}) {
    // The end marker between block head and data is optional, so the reader has to look at the
    // bytes after the head to know where the data start. Two entries are used because a wrong
    // start in the first would also upset the walk to the second.
    EggItem a{"a.txt", "alpha"};
    a.markerAfterBlock = marker;
    EggItem b{"b.txt", "bravo!"};
    b.markerAfterBlock = marker;
    bool ok = false;
    std::string message;
    std::string body = fixture::EggBody({a, b});
    auto entries = WalkEgg(body, ok, message);
    ASSERT_TRUE(ok) << message;
    ASSERT_EQ(entries.size(), 2u);
    // Checks the offset through the bytes it points at, which works for both layouts without
    // knowing either number.
    EXPECT_EQ(body.substr(entries[0].dataOffset, 5), "alpha") << marker;
    EXPECT_EQ(body.substr(entries[1].dataOffset, 6), "bravo!") << marker;
  }

  // A folder by its trailing "\"; a name field before any file header is an
  // entry of size 0 without a block; a second block replaces the first but
  // not the size.
  EggItem folder{"dir\\", ""};
  folder.block = false;
  EggItem twice{"twice.bin", "0123456789"};
  twice.blocks = 2;
  // Both blocks hold the same ten bytes, and the stated length stays 10, so the size has to come
  // from the file header and not from adding up the blocks.
  twice.fileLength = 10;
  // The length field, 6, must match "orphan"; it is written by hand because the fixture starts an
  // entry with its file header.
  std::string orphanName = fixture::Le32(0x0A8591AC) + std::string(1, '\0') + fixture::Le16(6) + "orphan";
  std::string body = orphanName + fixture::EggBody({folder, twice});
  bool ok = false;
  std::string message;
  auto entries = WalkEgg(body, ok, message);
  ASSERT_TRUE(ok) << message;
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "orphan");
  EXPECT_EQ(entries[0].size, 0u);
  EXPECT_FALSE(entries[0].hasBlock);
  // The backslash is turned into "/" and kept at the end of the name, where it is also what marks
  // the entry as a folder.
  EXPECT_EQ(entries[1].name, "dir/");
  EXPECT_TRUE(entries[1].folder);
  EXPECT_EQ(entries[2].size, 10u);
  EXPECT_EQ(body.substr(entries[2].dataOffset, 10), "0123456789");
  // find returns the first copy of the digits, so a larger offset can only be the second block's
  // data.
  EXPECT_GT(entries[2].dataOffset, body.find("0123456789"));  // the second copy
}

// The three entries put different records under the cut: compressed blocks of two methods, a
// folder without a block, and a Windows time field.
TEST(EggReader, TruncationAtEveryOffsetIsAnErrorNeverACrash) {
  EggItem a{"a.txt", fixture::TextData(300), fixture::kEggDeflate};
  EggItem b{"b\\", ""};
  b.block = false;
  EggItem c{"c.bin", fixture::TextData(200, 3), fixture::kEggLzma};
  c.time = 0x01d9e1ded53e8000ull;
  std::string body = fixture::EggBody({a, b, c});
  // Starts at 0, which is an empty stream and a successful walk, and stops one byte short of the
  // whole body. A cut may therefore end in success or in failure; what is required is that a
  // failure says why.
  for (std::size_t cut = 0; cut < body.size(); ++cut) {
    bool ok = false;
    std::string message;
    auto entries = WalkEgg(body.substr(0, cut), ok, message);
    if (!ok) {
      EXPECT_FALSE(message.empty()) << cut;
      continue;
    }
    // A walk that ends on a record boundary succeeds; whatever it lists
    // must still be provable or fail with a message.
    MemorySource source(body.substr(0, cut));
    for (const auto& e : entries) {
      // A cut right after an entry's fields, for example, can leave an entry with a size and no
      // block. The walk accepts it, so the decoder is the one that has to refuse it with a
      // message.
      Decoded d = Decode(source, e);
      EXPECT_TRUE(d.ok || !d.message.empty()) << cut;
    }
  }
}

// ---- volumes on disk ----------------------------------------------------

std::vector<EggItem> SetItems() {
  // Each call has to return the same items, because tests write the archive from one call and
  // compare with the content from another. The sizes and methods differ so that a swapped entry is
  // noticed.
  return {EggItem{"one.txt", fixture::TextData(5000, 1), fixture::kEggDeflate},
          EggItem{"two.bin", fixture::NoiseData(3000, 2), fixture::kEggStored},
          EggItem{"three.txt", fixture::TextData(7000, 3), fixture::kEggBzip2}};
}

// Writes one file per piece: n cuts give n + 1 volumes, named from set.vol1.egg and with ids
// counting up from firstId, so by default vol2 has id 101. The paths come back in volume order and
// in the exact spelling made by Join, and the tests compare FindVolumeChain's result with them as
// plain strings.
std::vector<std::string> WriteSet(const std::string& folder, const std::string& body,
                                  const std::vector<std::size_t>& cuts, std::uint32_t firstId = 100) {
  std::vector<std::string> volumes = fixture::EggVolumes(body, cuts, firstId);
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    std::string path = Join(folder, "set.vol" + std::to_string(i + 1) + ".egg");
    WriteBytes(path, volumes[i]);
    paths.push_back(path);
  }
  return paths;
}

TEST(EggVolumes, SingleVolumeAndZeroIdsAreReadAlone) {
  std::string folder = ScratchFolder("egg-single");
  std::string plain = Join(folder, "plain.egg");
  WriteBytes(plain, fixture::EggArchive(SetItems()));
  std::string zeros = Join(folder, "zeros.egg");
  // This file does have a split field, but both neighbour ids are 0, which means no neighbour. It
  // must behave just like the file without the field.
  WriteBytes(zeros, fixture::EggVolumeHeader(5, true, 0, 0) + fixture::EggBody(SetItems()));
  for (const std::string& path : {plain, zeros}) {
    // The chain holds the given path itself, so the caller can hand the result to Open whether or
    // not the archive is split.
    EXPECT_EQ(egg::FindVolumeChain(path), std::vector<std::string>{path});
    egg::VolSource source;
    std::string message;
    ASSERT_TRUE(source.Open({path}, message)) << message;
    std::vector<egg::Entry> entries;
    ASSERT_TRUE(source.ReadDirectory(entries, message)) << message;
    ASSERT_EQ(entries.size(), 3u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      Decoded d = Decode(source, entries[i]);
      EXPECT_TRUE(d.ok) << d.message;
      EXPECT_EQ(d.bytes, SetItems()[i].data);
    }
  }
  // Not found, not an EGG file: the path alone.
  EXPECT_EQ(egg::FindVolumeChain(Join(folder, "missing.egg")), std::vector<std::string>{Join(folder, "missing.egg")});
}

TEST(EggVolumes, AnyVolumeOfASetFindsTheWholeChain) {
  std::string folder = ScratchFolder("egg-chain");
  std::string body = fixture::EggBody(SetItems());
  // Cuts at one third and two thirds give three volumes with ids 100, 101 and 102, so the middle
  // one has a neighbour on both sides.
  std::vector<std::string> paths = WriteSet(folder, body, {body.size() / 3, body.size() * 2 / 3});
  WriteBytes(Join(folder, "unrelated.egg"), fixture::EggArchive(SetItems(), 101));  // same id as vol2, no split
  WriteBytes(Join(folder, "notes.txt"), "not an egg");
  for (const std::string& given : paths) {
    std::vector<std::string> chain = egg::FindVolumeChain(given);
    if (chain != paths) {
      // The unrelated file may take the id 101 when the folder yields it
      // first; then the chain is broken and opening reports it.
      egg::VolSource source;
      std::string message;
      // Here the impostor stands where vol2 belongs but names no neighbours, so the links cannot
      // match. Whatever the scan picked, Open has to check the links itself and must not join the
      // wrong bytes.
      EXPECT_FALSE(source.Open(chain, message));
      continue;
    }
    egg::VolSource source;
    std::string message;
    ASSERT_TRUE(source.Open(chain, message)) << message;
    // The joined source is as long as the body alone: the header of each volume is left out, and
    // offsets from the walk apply across the volumes.
    EXPECT_EQ(source.Size(), body.size());
  }
  std::filesystem::remove(U8Path(Join(folder, "unrelated.egg")));
  // With the impostor gone there is no more ambiguity, so starting from the first, middle or last
  // volume must give the same ordered list.
  for (const std::string& given : paths) EXPECT_EQ(egg::FindVolumeChain(given), paths) << given;

#ifdef _WIN32
  // Spelled with "/" where the scan joins with "\", the volume is read
  // alone and opening says what is missing.
  std::string slashed = folder + "/set.vol2.egg";
  ASSERT_EQ(egg::FindVolumeChain(slashed), std::vector<std::string>{slashed});
  egg::VolSource source;
  std::string message;
  EXPECT_FALSE(source.Open({slashed}, message));
  EXPECT_EQ(message, "egg: 첫 조각이 아닙니다 — 앞 조각(.vol1.egg …)이 빠졌습니다.");
#endif
}

TEST(EggVolumes, CutsAtEveryKindOfPlaceDecodeTheSameBytes) {
  std::vector<EggItem> items = SetItems();
  items.push_back(EggItem{"four.lz", fixture::TextData(20000, 4), fixture::kEggLzma});
  std::string body = fixture::EggBody(items);
  std::string folder = ScratchFolder("egg-cuts");
  // Cuts inside record heads (1, 17, 20), inside data, and one byte apart.
  const std::vector<std::vector<std::size_t>> cutSets = {
      {1}, {17}, {20, 21}, {body.size() / 2}, {3, 500, 501, body.size() - 20, body.size() - 1}};
  // The file header fills bytes 0 to 15 and the name field starts at 16, so a cut at 17 splits a
  // signature between two files. The cuts 20 and 21 leave the middle volume with a single body
  // byte. Each of these needs reads that carry on from one volume into the next, sometimes across
  // more than one border.
  for (const auto& cuts : cutSets) {
    // Each round reuses the same file names and the ids from 100 up. Without clearing the folder,
    // vol3 from the round with two cuts would lie beside the two volumes of the next one and take
    // part in its scan.
    std::filesystem::remove_all(U8Path(folder));
    std::filesystem::create_directories(U8Path(folder));
    std::vector<std::string> paths = WriteSet(folder, body, cuts);
    // Starts from the last volume, so the search has to follow the previous ids back to the
    // beginning.
    std::vector<std::string> chain = egg::FindVolumeChain(paths.back());
    ASSERT_EQ(chain, paths);
    egg::VolSource source;
    std::string message;
    ASSERT_TRUE(source.Open(chain, message)) << message;
    std::vector<egg::Entry> entries;
    ASSERT_TRUE(source.ReadDirectory(entries, message)) << message;
    ASSERT_EQ(entries.size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      Decoded d = Decode(source, entries[i]);
      EXPECT_TRUE(d.ok) << d.message;
      EXPECT_EQ(d.bytes, items[i].data) << i;
    }
  }
}

TEST(EggVolumes, GapsAndBrokenChainsAreReported) {
  std::string body = fixture::EggBody(SetItems());
  // One damaged set: the volumes that stay, the one handed to FindVolumeChain, and the error that
  // Open gives for the chain found.
  struct Row {
    const char* label;
    std::vector<int> keep;  // volume numbers (1-based) left in the folder
    int given;
    std::string message;
  };
  // Which text appears depends on the end where the chain breaks. With {1, 2} or {1, 3} it starts
  // properly, but its last volume found still names a next one. With {2, 3} the search from vol3
  // gets back to vol2, which still names a previous one.
  const Row rows[] = {
      {"last volume missing", {1, 2}, 1, "egg: 다음 권이 없습니다 — 조각(.vol2.egg …)을 모두 같은 폴더에 두십시오."},
      {"middle volume missing, given the first", {1, 3}, 1,
       "egg: 다음 권이 없습니다 — 조각(.vol2.egg …)을 모두 같은 폴더에 두십시오."},
      {"first volume missing", {2, 3}, 3, "egg: 첫 조각이 아닙니다 — 앞 조각(.vol1.egg …)이 빠졌습니다."},
  };
  for (const Row& row : rows) {
    std::string folder = ScratchFolder("egg-gaps");
    std::vector<std::string> paths = WriteSet(folder, body, {body.size() / 3, body.size() * 2 / 3});
    for (int v = 1; v <= 3; ++v) {
      if (std::find(row.keep.begin(), row.keep.end(), v) == row.keep.end()) {
        // The volumes are deleted after the whole set was written, so the ones that stay still
        // carry the ids of their missing neighbours.
        std::filesystem::remove(U8Path(paths[v - 1]));
      }
    }
    egg::VolSource source;
    std::string message;
    EXPECT_FALSE(source.Open(egg::FindVolumeChain(paths[row.given - 1]), message)) << row.label;
    EXPECT_EQ(message, row.message) << row.label;
  }

  // Volumes opened in the wrong order, and ones that do not pair.
  std::string folder = ScratchFolder("egg-pairs");
  std::vector<std::string> paths = WriteSet(folder, body, {body.size() / 3, body.size() * 2 / 3});
  // The same source is opened again after each failure, so an earlier failed Open must not affect
  // the result of the next.
  egg::VolSource source;
  std::string message;
  // vol1 names 101 as its next id but is followed by vol3 with id 102. All volumes are there, so
  // the error is about order and not about a missing piece.
  EXPECT_FALSE(source.Open({paths[0], paths[2], paths[1]}, message));
  EXPECT_EQ(message, "egg: 권 사슬이 맞지 않습니다(조각 순서·짝이 틀렸습니다)");

  std::string headerOnly = Join(folder, "header-only.egg");
  // The header parses, but no body byte follows it, which gets its own error. The junk file below
  // has the right signature and no proper header end, so it fails one step earlier.
  WriteBytes(headerOnly, fixture::EggVolumeHeader(1, false, 0, 0));
  EXPECT_FALSE(source.Open({headerOnly}, message));
  EXPECT_EQ(message, "egg: 몸통이 비어 있습니다: " + headerOnly);
  std::string junk = Join(folder, "junk.egg");
  WriteBytes(junk, "EGGA but nothing more of a header");
  EXPECT_FALSE(source.Open({junk}, message));
  EXPECT_EQ(message, "egg: 머리를 읽지 못했습니다: " + junk);
  EXPECT_FALSE(source.Open({Join(folder, "gone.egg")}, message));
  EXPECT_EQ(message, "egg: 파일을 열 수 없습니다: " + Join(folder, "gone.egg"));
}

TEST(EggVolumes, AChainThatLoopsEndsInAnError) {
  std::string folder = ScratchFolder("egg-loop");
  std::string body = fixture::EggBody(SetItems());
  std::vector<std::string> pieces = fixture::SplitBytes(body, {body.size() / 2});
  // Volume 1 names 2 on both sides and volume 2 names 1 on both sides. Neither has a zero id to
  // stop at, so a search that only followed ids would go round for good.
  WriteBytes(Join(folder, "a.egg"), fixture::EggVolumeHeader(1, true, 2, 2) + pieces[0]);
  WriteBytes(Join(folder, "b.egg"), fixture::EggVolumeHeader(2, true, 1, 1) + pieces[1]);
  std::vector<std::string> chain = egg::FindVolumeChain(Join(folder, "a.egg"));
  // Each file may appear once at most. The exact chain is left open; what matters is that the
  // search ends and that Open then refuses the result.
  EXPECT_LE(chain.size(), 2u);
  egg::VolSource source;
  std::string message;
  EXPECT_FALSE(source.Open(chain, message));
}

}  // namespace
