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

// Gives unsigned bytes for the little-endian readers. The pointer is valid just as long as the
// string lives and is not changed, so callers take it again after an edit.
const unsigned char* Bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Writes the bytes to disk and reads their layout back. The file is local to this function, so a
// test that goes on to copy entries has to open the archive again.
bool LayoutOf(const std::string& path, const std::string& bytes, ZipLayout& layout) {
  WriteFile(path, bytes);
  InputFile file;
  return file.Open(path) && ReadZipLayout(file, bytes.size(), layout);
}

// The offsets worked out by hand below rest on these lengths: names of 5, 7 and 5 bytes, data of
// 5, 12 and 5. Changing an entry means changing that arithmetic too.
const std::vector<zipfixture::Entry> kEntries = {{"a.txt", "first"}, {"b/c.txt", "second entry"}, {"d.bin", "third"}};

TEST(ZipCopyLayout, TrustsOnlyRecordsThatAgree) {
  ScratchDir dir;
  const std::string good = zipfixture::Build(kEntries, {"comment", "", false});
  const std::size_t second = 30 + 5 + 5;  // the second local header
  // Counts back from the end: the end record of 22 bytes, its comment of 7, then three directory
  // records of 46 bytes plus their names. The local records take 40, 49 and 40 bytes, so the
  // directory starts at 129. The two assertions below catch a fixture whose layout has moved.
  const std::size_t directory = good.size() - 22 - 7 - (46 * 3 + 5 + 7 + 5);
  ASSERT_EQ(Le32(Bytes(good) + second), 0x04034B50u);
  ASSERT_EQ(Le32(Bytes(good) + directory), 0x02014B50u);
  // Each change breaks one agreement. Where a field stands in both the local header and the
  // directory, as with the unknown method and the oversized entry, both copies are changed, so a
  // mere mismatch is not what gets it refused. With a size of 100 the first entry's data would run
  // from 35 to 135, over the second record at 40.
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
      // Read all the same: an edit refuses the archive for the bytes (archive_end).
      {"bytes after the end record", [](std::string& z) { z += "junk"; }, true},
      {"compressed size past the next record",
       [&](std::string& z) { SetLe32(z, directory + 20, 100); SetLe32(z, 18, 100); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    c.change(bytes);
    // The stub case is picked out by the word "stub" in its description; renaming it would quietly
    // turn it into a repeat of the unchanged case.
    if (std::string(c.what).find("stub") != std::string::npos) {
      // Shift every offset by the stub, as a self-extractor's maker does.
      const std::string stub(1000, 'S');
      for (int k = 0; k < 3; ++k) {
        // Steps over the names before each record: the three start at 129, 180 and 233, and their
        // local offsets stand 42 bytes in.
        const std::size_t record = directory + k * 46 + (k > 0 ? 5 : 0) + (k > 1 ? 7 : 0);
        SetLe32(bytes, record + 42, Le32(Bytes(bytes) + record + 42) + stub.size());
      }
      // The end record stands before its 7-byte comment, with the directory offset 16 bytes in.
      // That offset goes from 129 to 1129. The stub is put in front last, because these positions
      // count from the unshifted start.
      const std::size_t end = bytes.size() - 22 - 7;
      SetLe32(bytes, end + 16, Le32(Bytes(bytes) + end + 16) + stub.size());
      bytes = stub + bytes;
    }
    ZipLayout layout;
    EXPECT_EQ(LayoutOf(dir / "t.zip", bytes, layout), c.trusted);
    if (c.trusted) {
      ASSERT_EQ(layout.entries.size(), 3u);
      EXPECT_EQ(layout.entries[1].name, "b/c.txt");
      // A record's length covers the local header, the name and the data, here 49 bytes.
      EXPECT_EQ(layout.entries[1].record_length, 30u + 7 + 12);
      EXPECT_EQ(layout.end.comment, "comment");
    }
  }
}

// A stub joined in front of a ZIP whose offsets do not count it: the records
// stand that far past their stated offsets, behind plain or ZIP64 end
// records, and a copy states its offsets the same way.
TEST(ZipCopyLayout, OffsetsThatLeaveOutAJoinedStubAreReadAndKept) {
  ScratchDir dir;
  const std::string stub = "MZ" + std::string(998, 'S');
  for (const bool zip64 : {false, true}) {
    SCOPED_TRACE(zip64);
    ZipLayout layout;
    ASSERT_TRUE(LayoutOf(dir / "joined.zip", stub + zipfixture::Build(kEntries, {"comment", "", zip64}), layout));
    EXPECT_EQ(layout.end.shift, stub.size());
    EXPECT_EQ(layout.leading, stub.size());
    ASSERT_EQ(layout.entries.size(), 3u);
    // Entry offsets are positions in the file with the shift already added: stated as 40, found at
    // 1040.
    EXPECT_EQ(layout.entries[1].local_offset, stub.size() + 30 + 5 + 5);

    // The first entry deleted.
    InputFile source;
    ASSERT_TRUE(source.Open(dir / "joined.zip"));
    ZipCopier copier(source, layout);
    std::string message;
    char buffer[64];
    os::OutputFile file;
    os::ErrorCode error = 0;
    // The second round would otherwise meet the copy that the first one left behind.
    std::filesystem::remove(dir / "copy.zip");
    ASSERT_TRUE(file.OpenNew(dir / "copy.zip", error));
    ASSERT_TRUE(copier.Open(file, dir / "copy.zip", message)) << message;
    // The calls go in the order Open, one Copy for each kept entry, then Finish. Deleting an entry
    // means not copying its index, and an empty name keeps the old one.
    ASSERT_TRUE(copier.Copy(1, "", buffer, sizeof buffer, message)) << message;
    ASSERT_TRUE(copier.Copy(2, "", buffer, sizeof buffer, message)) << message;
    ASSERT_TRUE(copier.Finish(message)) << message;
    const std::string copy = ReadFile(dir / "copy.zip");
    EXPECT_EQ(copy.substr(0, stub.size()), stub);
    ZipLayout copied;
    ASSERT_TRUE(LayoutOf(dir / "copy.zip", copy, copied));
    // The directory still leaves the stub out of its offsets, so a reader finds the same shift of
    // 1000 again, and the first kept entry lies right behind the stub.
    EXPECT_EQ(copied.end.shift, stub.size());
    ASSERT_EQ(copied.entries.size(), 2u);
    EXPECT_EQ(copied.entries[0].local_offset, stub.size());
    EXPECT_EQ(copied.end.comment, "comment");
    // Byte for byte what the two entries make on their own, the stub in front.
    if (!zip64) EXPECT_EQ(copy, stub + zipfixture::Build({kEntries[1], kEntries[2]}, {"comment", "", false}));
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
      // Bit 11 marks the name as UTF-8. It is expected with the new non-ASCII name and must stay
      // clear when the ASCII name is kept.
      EXPECT_EQ((Le16(r + 8) & 0x0800) != 0, !c.name.empty());
      // A source that already keeps its offset in the ZIP64 block goes on doing so, even for 123.
      // Otherwise the offset moves there from 0xFFFFFFFF on, since that value is itself the marker
      // and cannot be stated directly.
      const bool wide = zip64 || c.offset >= 0xFFFFFFFFu;
      EXPECT_EQ(Le32(r + 42), wide ? 0xFFFFFFFFu : c.offset);
      if (wide) {
        // The ZIP64 block holds the sizes the record left at all-ones, then
        // the offset.
        const unsigned char* extra = r + 46 + name.size();
        ASSERT_EQ(Le16(extra), 1);
        // Two sizes of 8 bytes come before the offset in a ZIP64 source, giving a block of 24
        // bytes; otherwise the offset stands alone in 8.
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
    // The end record takes 22 bytes and the comment "c" one more, hence 23.
    const unsigned char* end = Bytes(records) + records.size() - 23;
    EXPECT_EQ(Le32(end), 0x06054B50u);
    EXPECT_EQ(Le16(end + 10), e.count >= 0xFFFF ? 0xFFFF : e.count);
    EXPECT_EQ(Le32(end + 16), e.offset >= 0xFFFFFFFFu ? 0xFFFFFFFFu : e.offset);
    // The ZIP64 end record of 56 bytes and its locator of 20 make up the 76.
    ASSERT_EQ(records.size(), 23u + (e.zip64 ? 76 : 0));
    if (e.zip64) {
      EXPECT_EQ(Le64(Bytes(records) + 32), e.count);
      EXPECT_EQ(Le64(Bytes(records) + 48), e.offset);
      EXPECT_EQ(Le64(Bytes(records) + 56 + 8), e.offset + 46);  // the locator points at the ZIP64 end record
    }
  }
}

// A central record whose ZIP64 block holds the fields marked in `wide`
// (uncompressed, compressed, offset, disk), a foreign block behind it.
struct SourceRecord {
  bool wide[4];
  std::uint16_t needed;
};
// Indexed like `wide`. The three large values differ from one another, so fields swapped in a
// block would show.
const std::uint64_t kValues[4] = {std::uint64_t(7) << 32, std::uint64_t(6) << 32, std::uint64_t(5) << 32, 0};

// Builds a central record field by field, so the order of the Put calls is the record's layout.
// Fields marked wide hold all-ones here and have their value in the ZIP64 block. Just the name and
// the central bytes of the entry are filled in.
ZipStoredEntry StoredWith(const SourceRecord& source) {
  std::string block;
  for (int k = 0; k < 3; ++k)
    if (source.wide[k]) PutLe64(block, kValues[k]);
  if (source.wide[3]) PutLe32(block, 0);
  std::string extra;
  if (!block.empty()) {
    PutLe16(extra, 1);
    PutLe16(extra, static_cast<std::uint16_t>(block.size()));
    extra += block;
  }
  // The explicit length of 6 is needed because the string contains a zero byte, at which the plain
  // constructor would stop.
  extra += std::string("\xFE\xCA\x02\x00qb", 6);
  ZipStoredEntry entry;
  entry.name = "n.bin";
  std::string& r = entry.central;
  PutLe32(r, 0x02014B50);
  PutLe16(r, 0x031E);  // made by: Unix, 3.0
  PutLe16(r, source.needed);
  PutLe16(r, 0);
  PutLe16(r, 8);
  PutLe32(r, 0x5A210000);
  PutLe32(r, 0x12345678);
  // The record states the compressed size first and the uncompressed size second, the reverse of
  // the ZIP64 block, so index 1 comes before index 0.
  PutLe32(r, source.wide[1] ? 0xFFFFFFFFu : 600);
  PutLe32(r, source.wide[0] ? 0xFFFFFFFFu : 700);
  PutLe16(r, 5);
  PutLe16(r, static_cast<std::uint16_t>(extra.size()));
  PutLe16(r, 0);
  PutLe16(r, source.wide[3] ? 0xFFFF : 0);
  PutLe16(r, 0);
  PutLe32(r, 0);
  PutLe32(r, source.wide[2] ? 0xFFFFFFFFu : 500);
  r += entry.name + extra;
  return entry;
}

// The record's values as a reader resolves them: each all-ones field from
// the ZIP64 block, in the block's fixed order.
struct Resolved {
  std::uint64_t uncompressed = 0, compressed = 0, offset = 0;
  std::uint32_t disk = 0;
  std::string other_extra;  // the blocks that are not ZIP64
  bool ok = false;
};

Resolved Resolve(const std::string& record) {
  const unsigned char* r = Bytes(record);
  Resolved out;
  out.compressed = Le32(r + 20);
  out.uncompressed = Le32(r + 24);
  out.disk = Le16(r + 34);
  out.offset = Le32(r + 42);
  const unsigned char* extra = r + 46 + Le16(r + 28);
  const std::size_t length = Le16(r + 30);
  std::size_t used = 0;
  // True while a ZIP64 block is still owed. A marker without a block leaves it true and the record
  // fails; a record with neither passes.
  bool wants = out.uncompressed == 0xFFFFFFFFu || out.compressed == 0xFFFFFFFFu || out.offset == 0xFFFFFFFFu ||
               out.disk == 0xFFFF;
  for (std::size_t at = 0; at + 4 <= length; at += 4 + Le16(extra + at + 2)) {
    if (Le16(extra + at) != 1) {
      out.other_extra.append(reinterpret_cast<const char*>(extra + at), 4 + Le16(extra + at + 2));
      continue;
    }
    const unsigned char* block = extra + at + 4;
    const std::size_t size = Le16(extra + at + 2);
    for (std::uint64_t* field : {&out.uncompressed, &out.compressed, &out.offset}) {
      if (*field != 0xFFFFFFFFu) continue;
      // A block too short for the marked fields returns early with `ok` still false.
      if (used + 8 > size) return out;
      *field = Le64(block + used);
      used += 8;
    }
    if (out.disk == 0xFFFF) {
      if (used + 4 > size) return out;
      out.disk = Le32(block + used);
      used += 4;
    }
    // With the uncompressed size and the offset marked, a block of 16 bytes is used up exactly; a
    // longer one, or one that no field asked for, is refused.
    wants = used != size;  // no stray bytes in the block either
  }
  out.ok = !wants;
  return out;
}

TEST(ZipCopyRecords, Zip64BlocksKeepTheirOrderAndRaiseTheVersionNeeded) {
  const SourceRecord sources[] = {
      {{false, false, false, false}, 20},
      {{true, false, false, false}, 45},
      {{false, true, false, false}, 0x0314},  // a host in the high byte
      {{true, true, false, false}, 45},
      {{false, false, true, false}, 20},       // already wide: the version is the source's
      {{true, false, true, false}, 45},
      {{false, true, true, true}, 45},
      {{false, false, false, false}, 63},      // a later method's version is never lowered
  };
  // An ordinary offset, the largest that fits in 32 bits, the marker value itself, and one well
  // beyond it.
  const std::uint64_t offsets[] = {4096, 0xFFFFFFFEu, 0xFFFFFFFFu, std::uint64_t(9) << 32};
  for (const SourceRecord& source : sources) {
    const ZipStoredEntry entry = StoredWith(source);
    const Resolved before = Resolve(entry.central);
    ASSERT_TRUE(before.ok);
    for (const std::uint64_t offset : offsets) {
      for (const std::string name : {"", "다른.bin"}) {
        SCOPED_TRACE(testing::Message() << source.wide[0] << source.wide[1] << source.wide[2] << source.wide[3]
                                        << " needed " << source.needed << " offset " << offset << " name " << name);
        const std::string record = MovedCentralRecord(entry, name, offset);
        ASSERT_FALSE(record.empty());
        const Resolved after = Resolve(record);
        ASSERT_TRUE(after.ok);
        EXPECT_EQ(after.uncompressed, before.uncompressed);
        EXPECT_EQ(after.compressed, before.compressed);
        EXPECT_EQ(after.disk, before.disk);
        EXPECT_EQ(after.offset, offset);
        EXPECT_EQ(after.other_extra, before.other_extra);
        const unsigned char* r = Bytes(record);
        EXPECT_EQ(Le16(r + 4), 0x031E);  // made by stays the source's
        const bool added = !source.wide[2] && offset >= 0xFFFFFFFFu;
        // The low byte holds the version and the high byte the host, so only the low one is
        // raised: 0x0314 becomes 0x032D, while 63 stays. A source whose offset was already wide
        // keeps its version, even 20.
        const std::uint16_t want =
            added && (source.needed & 0xFF) < 45 ? (source.needed & 0xFF00) | 45 : source.needed;
        EXPECT_EQ(Le16(r + 6), want);
      }
    }
  }
}

// Without a ZIP64 source both versions are 45. With one, the made-by value is carried over
// unchanged, even 0x031E, while the low byte of the needed version is lifted to at least 45, so
// that 0x0314 gives 0x032D and 0x003F stays.
TEST(ZipCopyRecords, Zip64EndRecordsStateVersionFourFiveAtLeast) {
  struct Case {
    bool source_zip64;
    std::uint16_t made_by, needed;
    std::uint16_t want_made_by, want_needed;
  } cases[] = {
      {false, 0, 0, 45, 45},
      {true, 0x031E, 45, 0x031E, 45},
      {true, 0x031E, 20, 0x031E, 45},
      {true, 0x003F, 0x003F, 0x003F, 0x003F},
      {true, 0x0A2D, 0x0314, 0x0A2D, 0x032D},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.made_by << "/" << c.needed);
    ZipEnd source;
    source.zip64 = c.source_zip64;
    source.zip64_made_by = c.made_by;
    source.zip64_needed = c.needed;
    // The last argument asks for ZIP64 records although a count of 3 and an offset of 100 would
    // fit the plain one.
    const std::string records = ZipEndRecords(3, 46, 100, source, true);
    EXPECT_EQ(Le16(Bytes(records) + 12), c.want_made_by);
    EXPECT_EQ(Le16(Bytes(records) + 14), c.want_needed);
  }
}

}  // namespace
