// The plain tar copy path: which archives it trusts, and the headers a
// rename writes, read back by the copy's own reader and by the library.
#include "engine/entry_names.h"
#include "engine/os/input_file.h"
#include "engine/tar_copy.h"
#include "engine/tests/scratch_dir.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <clocale>
#include <functional>

namespace {

// Eight bytes of magic and version. The literal is split because "\000" would be read as one octal
// escape and lose both zeros. The null inside means the length must be given wherever this is
// copied.
constexpr const char* kPosix = "ustar\0" "00";
constexpr const char* kGnu = "ustar  \0";

std::string Padded(std::string data) {
  // Rounds up to whole 512-byte blocks: 5 bytes become 512, 512 stay as they are, and empty data
  // adds no block.
  data.resize((data.size() + 511) / 512 * 512, '\0');
  return data;
}

void PutOctalField(std::string& h, std::size_t at, std::size_t width, std::uint64_t value) {
  // Only width - 1 digits are written, so the field's last byte stays the null that the
  // zero-filled header holds there.
  h.replace(at, width - 1, TarOctal(value, width - 1));
}

// One header block; `magic` null for a v7 header.
std::string Header(const std::string& name, char type, std::uint64_t size, const char* magic = kPosix) {
  std::string h(512, '\0');
  // Overwrites in place, so the block stays 512 bytes long and the offsets below hold. The name
  // field ends at byte 100, so longer names need a pax record or a GNU long name entry.
  h.replace(0, name.size(), name);
  PutOctalField(h, 100, 8, 0644);
  PutOctalField(h, 108, 8, 1000);
  PutOctalField(h, 116, 8, 1000);
  PutOctalField(h, 124, 12, size);
  PutOctalField(h, 136, 12, 1600000000);
  h[156] = type;
  if (magic) h.replace(257, 8, magic, 8);
  // The checksum covers the other fields and so comes last; a test that changes the block
  // afterwards has to set it again.
  SetTarChecksum(h);
  return h;
}

std::string Entry(const std::string& name, const std::string& data, char type = '0', const char* magic = kPosix) {
  // The size field takes the length before padding, so a reader can tell the data from the zeros
  // behind it.
  return Header(name, type, data.size(), magic) + Padded(data);
}

std::string Record(const std::string& key, const std::string& value) {
  const std::string rest = " " + key + "=" + value + "\n";
  // The length at the front of a pax record counts its own digits, so it is raised until it agrees
  // with itself. For path=pq the rest is 9 bytes: 10 fails, since two digits and 9 make 11, and 11
  // holds, giving "11 path=pq\n".
  std::size_t length = rest.size() + 1;
  while (std::to_string(length).size() + rest.size() != length) ++length;
  return std::to_string(length) + rest;
}

// Type 'x' applies to the entry that follows, 'g' to the entries from there on. The entry name is
// only a filler; the records are the data.
std::string Extended(char type, const std::string& body) { return Entry("PaxHeader/x", body, type); }

// Two zero blocks, the end mark of a tar.
const std::string kEnd(1024, '\0');

bool LayoutOf(const std::string& path, const std::string& bytes, TarLayout& layout) {
  WriteFile(path, bytes);
  InputFile file;
  // False stands both for a file that does not open and for a layout that is refused; `layout` is
  // to be used only after true.
  return file.Open(path) && ReadTarLayout(file, bytes.size(), layout);
}

// The names the archive library reads from the bytes, "name size" each, as
// the engine takes them (in the UTF-8 locale it runs in).
std::vector<std::string> LibraryListing(const std::string& bytes) {
  static const bool locale = std::setlocale(LC_ALL, ".UTF8") || std::setlocale(LC_ALL, "C.UTF-8");
  (void)locale;
  std::vector<std::string> out;
  archive* a = archive_read_new();
  // Only the tar format is enabled and no compression filter, so the bytes must be a plain tar.
  archive_read_support_format_tar(a);
  if (archive_read_open_memory(a, bytes.data(), bytes.size()) == ARCHIVE_OK) {
    archive_entry* entry = nullptr;
    // The end of the archive, a warning and an error all stop the loop alike, so a damaged archive
    // shows up as a listing that is too short. The entry belongs to the reader and is not freed
    // here.
    while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
      out.push_back(EntryNameUtf8(entry) + " " + std::to_string(archive_entry_size(entry)));
    }
  }
  archive_read_free(a);
  return out;
}

TEST(TarCopyLayout, TrustsOnlyHeadersItUnderstands) {
  ScratchDir dir;
  const std::string file = Entry("a.txt", "first");
  // Longer than the 100-byte name field, so it can only come from a pax record or a GNU long name
  // entry.
  const std::string long_name(130, 'n');
  struct Case {
    const char* what;
    std::string bytes;
    bool trusted;
    std::vector<std::string> names;  // of the trusted layout
  } cases[] = {
      {"ustar file, folder, link", file + Entry("d/", "", '5') + Header("l", '2', 0) + kEnd, true, {"a.txt", "d/", "l"}},
      {"v7 and GNU headers", Entry("v7.txt", "v", '\0', nullptr) + Entry("gnu.txt", "g", '0', kGnu) + kEnd, true,
       {"v7.txt", "gnu.txt"}},
      {"prefix and name", [] {
         std::string h = Header("name.txt", '0', 0);
         // The prefix field starts at 345, and a reader joins it to the name with a slash.
         // Header() had already set the checksum, so it is set again.
         h.replace(345, 6, "prefix");
         SetTarChecksum(h);
         return h + kEnd;
       }(), true, {"prefix/name.txt"}},
      {"pax path and size", Extended('x', Record("path", long_name) + Record("size", "3")) +
                                Header("short", '0', 0) + Padded("abc") + kEnd, true, {long_name}},
      {"GNU long name and link", Entry("././@LongLink", long_name + '\0', 'L', kGnu) +
                                     Entry("././@LongLink", long_name + '\0', 'K', kGnu) +
                                     Header("cut", '1', 0, kGnu) + kEnd, true, {long_name}},
      {"global headers before and between", Extended('g', Record("comment", "all")) + file +
                                               Extended('g', Record("mtime", "1")) + file + kEnd, true,
       {"a.txt", "a.txt"}},
      {"one zero block, then anything", file + std::string(512, '\0') + "junk", true, {"a.txt"}},
      {"bad checksum", [&] {
         std::string bytes = file + kEnd;
         // Raises the true sum by one, from 'a' to 'b', while the stored checksum stays.
         bytes[0] = 'b';
         return bytes;
       }(), false, {}},
      {"signed-sum checksum", [] {
         std::string h = Header("\xC3\xA9.txt", '0', 0);
         int sum = 0;
         // Adds the bytes as signed values, with the checksum field itself counted as eight
         // spaces. C3 and A9 count as -61 and -87 instead of 195 and 169, so this sum is 512 below
         // the unsigned one, and the reader has to accept either.
         for (std::size_t i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : static_cast<signed char>(h[i]);
         // A width of 7 writes six digits and leaves the field's last two bytes as they were.
         PutOctalField(h, 148, 7, static_cast<unsigned>(sum));
         return h + kEnd;
       }(), true, {"\xC3\xA9.txt"}},
      {"unknown magic", Entry("a", "x", '0', "ustaR\0" "00") + kEnd, false, {}},
      {"GNU sparse", Entry("s", "x", 'S', kGnu) + kEnd, false, {}},
      {"multi-volume part", Entry("m", "x", 'M', kGnu) + kEnd, false, {}},
      {"volume label", Entry("v", "", 'V', kGnu) + file + kEnd, false, {}},
      {"pax sparse map", Extended('x', Record("GNU.sparse.major", "1")) + file + kEnd, false, {}},
      {"names in another charset", Extended('x', Record("hdrcharset", "BINARY")) + file + kEnd, false, {}},
      {"malformed pax record", Extended('x', "99 path=a\n") + file + kEnd, false, {}},
      {"global header with a path", Extended('g', Record("path", "p")) + file + kEnd, false, {}},
      {"extended header before the end", file + Extended('x', Record("mtime", "1")) + kEnd, false, {}},
      {"two pax headers for one entry", Extended('x', Record("mtime", "1")) + Extended('x', Record("mtime", "2")) +
                                            file + kEnd, false, {}},
      {"pax path and GNU long name together", Extended('x', Record("path", "p")) +
                                                  Entry("././@LongLink", "q", 'L', kGnu) + file + kEnd, false, {}},
      {"folder with data", Entry("d/", "data", '5') + kEnd, false, {}},
      {"data past the end of the file", Header("a", '0', 5000) + "short", false, {}},
      {"no end block", file, false, {}},
      {"size field not a number", [] {
         std::string h = Header("a", '0', 0);
         // Neither 9 nor z is an octal digit. The checksum is set again so that the size field is
         // the only reason to refuse.
         h.replace(124, 3, "9z9");
         SetTarChecksum(h);
         return h + kEnd;
       }(), false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TarLayout layout;
    ASSERT_EQ(LayoutOf(dir / "t.tar", c.bytes, layout), c.trusted);
    if (!c.trusted) continue;
    std::vector<std::string> names;
    for (const TarStoredEntry& entry : layout.entries) names.push_back(entry.name);
    EXPECT_EQ(names, c.names);
    // Every byte before the end belongs to an entry or a global header.
    std::uint64_t covered = 0;
    // A gap or an overlap between the parts would make this sum miss layout.end. In the first case
    // a.txt takes 1024 bytes, the folder 512 and the link 512, which makes 2048, where the zero
    // blocks begin.
    for (const TarGlobalRun& run : layout.globals) covered += run.length;
    for (const TarStoredEntry& entry : layout.entries) covered += entry.header_length + entry.data_length;
    EXPECT_EQ(covered, layout.end);
  }

  // Where the pieces are, and the record the copy pads to.
  TarLayout layout;
  // By offset: the global header and its record at 0 and 512, the extended header and its record
  // at 1024 and 1536, a.txt at 2048 with data at 2560, b at 3072 with data at 3584, and the end
  // blocks at 4096.
  std::string bytes = Extended('g', Record("comment", "all")) + Extended('x', Record("mtime", "1.5")) + file +
                      Entry("b", "second") + kEnd;
  // The parts above make 5120 bytes; zeros fill them up to one record of twenty blocks.
  bytes.resize(10240, '\0');
  ASSERT_TRUE(LayoutOf(dir / "t.tar", bytes, layout));
  ASSERT_EQ(layout.entries.size(), 2u);
  ASSERT_EQ(layout.globals.size(), 1u);
  EXPECT_EQ(layout.globals[0].offset, 0u);
  EXPECT_EQ(layout.globals[0].length, 1024u);
  EXPECT_EQ(layout.globals[0].before, 0u);
  const TarStoredEntry& first = layout.entries[0];
  EXPECT_EQ(first.offset, 1024u);
  EXPECT_EQ(first.header_at, 2048u);
  // Counts all that stands before the data: the extended header, its records and the entry's own
  // header, 3 * 512 bytes.
  EXPECT_EQ(first.header_length, 1536u);
  // Points at the records themselves, one block after the extended header that starts the entry.
  EXPECT_EQ(first.pax_at, 1536u);
  // Padding included: the five bytes of "first" take a whole block.
  EXPECT_EQ(first.data_length, 512u);
  EXPECT_EQ(layout.entries[1].offset, 3072u);
  EXPECT_EQ(layout.end, 4096u);
  EXPECT_EQ(layout.record, 10240u);
}

TEST(TarCopyLayout, MatchesTheLibrarysEntriesOneForOne) {
  ScratchDir dir;
  TarLayout layout;
  ASSERT_TRUE(LayoutOf(dir / "t.tar", Entry("a", "four") + Header("l", '2', 0) + kEnd, layout));
  const std::vector<ListedEntry> listed = {{"a", 4, 0, false}, {"l", 0, 0, true}};
  const struct {
    const char* what;
    std::function<void(std::vector<ListedEntry>&)> change;
    bool matches;
  } cases[] = {
      {"the same", [](std::vector<ListedEntry>&) {}, true},
      {"a size the library read otherwise", [](std::vector<ListedEntry>& e) { e[0].size = 5; }, false},
      {"another name", [](std::vector<ListedEntry>& e) { e[1].name = "m"; }, false},
      {"not a link to the library", [](std::vector<ListedEntry>& e) { e[1].symlink = false; }, false},
      {"one entry more", [](std::vector<ListedEntry>& e) { e.push_back({"b", 0, 0, false}); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case changes its own copy, so a single difference decides the result.
    std::vector<ListedEntry> entries = listed;
    c.change(entries);
    EXPECT_EQ(TarLayoutMatchesEntries(layout, entries), c.matches);
  }
}

// A name stored decomposed (NFD) is listed composed: the stored form still
// pairs, in a pax path record and in the header's own name field.
TEST(TarCopyLayout, PairsNamesTheLibraryComposes) {
  static const bool locale = std::setlocale(LC_ALL, ".UTF8") || std::setlocale(LC_ALL, "C.UTF-8");
  (void)locale;
  const std::string decomposed = "cafe\xCC\x81.txt", composed = "caf\xC3\xA9.txt";
  ScratchDir dir;
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"pax path", Extended('x', Record("path", decomposed)) + Entry("cafe.txt", "four") + kEnd},
      {"ustar name", Entry(decomposed, "four") + kEnd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TarLayout layout;
    ASSERT_TRUE(LayoutOf(dir / "nfd.tar", c.bytes, layout));
    // The layout keeps the name as stored; composing matters only when it is compared with a
    // listed name.
    EXPECT_EQ(layout.entries[0].name, decomposed);
    const std::string listed = LibraryListing(c.bytes).at(0);
    // A listing is "name size", so the cut is made at the last space and a name with spaces stays
    // whole.
    EXPECT_TRUE(TarLayoutMatchesEntries(layout, {{listed.substr(0, listed.rfind(' ')), 4, 0, false}}));
    // The unaccented name is also what the header holds in the pax case, so this fails if the
    // header's name is taken over the path record.
    EXPECT_FALSE(TarLayoutMatchesEntries(layout, {{"cafe.txt", 4, 0, false}}));
  }
  // The library composes what a path record holds.
  TarLayout layout;
  // The loop above takes whichever form the library lists. Here the composed form is required, so
  // the pairing is known to work across two different spellings.
  const std::string pax = Extended('x', Record("path", decomposed)) + Entry("cafe.txt", "four") + kEnd;
  ASSERT_TRUE(LayoutOf(dir / "pax.tar", pax, layout));
  EXPECT_EQ(LibraryListing(pax), std::vector<std::string>{composed + " 4"});
  EXPECT_TRUE(TarLayoutMatchesEntries(layout, {{composed, 4, 0, false}}));
}

TEST(TarCopyRename, WritesUstarFieldsWhereTheNameFitsAndPaxElse) {
  ScratchDir dir;
  // 150 bytes are too many for the name field, but the slash splits them into 70 for the prefix
  // (at most 155) and 79 for the name (at most 100). A GNU header has no such prefix, so the same
  // name needs a pax record there.
  const std::string ascii150 = std::string(70, 'p') + "/" + std::string(79, 'q');
  const std::string korean = "문서/새 이름.txt";
  struct Case {
    const char* what;
    // In order: the entry's own header block, the bare records of its old pax header, and the
    // whole blocks of its old GNU long link.
    TarEntryHeaders headers;
    std::string new_name;
    bool pax;                       // an 'x' header comes first
    std::vector<std::string> kept;  // pax records other than the path, kept in order
  } cases[] = {
      {"short ASCII name", {Header("old.txt", '0', 3), "", ""}, "new.txt", false, {}},
      {"long ASCII name split into prefix", {Header("old.txt", '0', 3), "", ""}, ascii150, false, {}},
      {"long ASCII name in a GNU header", {Header("old.txt", '0', 3, kGnu), "", ""}, ascii150, true, {}},
      {"Korean name", {Header("old.txt", '0', 3), "", ""}, korean, true, {}},
      {"old pax path dropped, other records kept",
       {Header("cut", '0', 3), Record("path", std::string(120, 'o')) + Record("mtime", "1600000000.25") +
                                   Record("SCHILY.xattr.user.a", "b"), ""},
       "short.txt", true, {Record("mtime", "1600000000.25"), Record("SCHILY.xattr.user.a", "b")}},
      {"only the old path: no extended header", {Header("cut", '0', 3), Record("path", std::string(120, 'o')), ""},
       "short.txt", false, {}},
      {"GNU long link kept", {Header("old", '1', 0, kGnu), "", Entry("././@LongLink", std::string(120, 'k') + '\0', 'K', kGnu)},
       "new", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string made = RenamedTarHeaders(c.headers, c.new_name);
    ASSERT_FALSE(made.empty());
    ASSERT_EQ(made.size() % 512, 0u);
    // Byte 156 is the type of the first block, which shows whether an extended header was put in
    // front.
    EXPECT_EQ(made[156] == 'x', c.pax);
    if (c.pax) {
      std::string want;
      for (const std::string& record : c.kept) want += record;
      // The new path record comes after the kept ones, and only for a name the header's own fields
      // cannot hold; short.txt needs none even where other records keep the extended header.
      if (c.new_name == ascii150 || c.new_name == korean) want += Record("path", c.new_name);
      EXPECT_EQ(made.substr(512, want.size()), want);
    }
    // The entry's own header is last; it keeps every field but the name.
    const std::string header = made.substr(made.size() - 512);
    // Bytes 100 to 147 run up to the checksum, which has to change with the name. The next
    // comparison goes on from the type at 156 to the byte before the prefix at 345.
    EXPECT_EQ(header.substr(100, 48), c.headers.header.substr(100, 48));
    EXPECT_EQ(header.substr(156, 189), c.headers.header.substr(156, 189));
    if (!c.headers.long_link.empty()) {
      // The long link has to stand directly before the entry's own header.
      const std::size_t link_at = made.size() - 512 - c.headers.long_link.size();
      EXPECT_EQ(made.substr(link_at, c.headers.long_link.size()), c.headers.long_link);
    }

    // In these cases a regular file has three bytes of data, and the hard link none.
    const std::string size = c.headers.header[156] == '0' ? "3" : "0";
    const std::string archive = made + (size == "3" ? Padded("abc") : "") + kEnd;
    TarLayout layout;
    ASSERT_TRUE(LayoutOf(dir / "r.tar", archive, layout));  // checksums, records, sizes all sound
    ASSERT_EQ(layout.entries.size(), 1u);
    EXPECT_EQ(layout.entries[0].name, c.new_name);
    EXPECT_EQ(LibraryListing(archive), std::vector<std::string>{c.new_name + " " + size});
  }
  // The length is given because the literal would otherwise end at its null. Neither a name field
  // nor the rename can carry such a name, and an empty result is the refusal.
  EXPECT_EQ(RenamedTarHeaders({Header("a", '0', 0), "", ""}, std::string("a\0b", 3)), "");
  // The old record claims 5 bytes but has 4, and holds no equals sign. Records that cannot be
  // parsed cannot be kept, so the rename is refused.
  EXPECT_EQ(RenamedTarHeaders({Header("a", '0', 0), "5 x\n", ""}, "b"), "");
}

}  // namespace
