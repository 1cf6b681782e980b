// Unit tests of the reading side: sniffer, entry names, split sets, the
// filter list, opening through our own callbacks and the ZIP central
// directory reader.
#include "engine/entry_names.h"
#include "engine/open_archive.h"
#include "engine/os/input_file.h"
#include "engine/paths.h"
#include "engine/sniff.h"
#include "engine/tests/zip_fixture.h"
#include "engine/zip_central_directory.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace {

// Each object owns a new folder and deletes it with all its contents when it goes out of scope, so
// a test that needs an untouched folder per case declares one inside its loop.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    // Two random draws go into the name so that test runs sharing the system's temporary folder do
    // not meet in one directory; create_directories would accept an existing one without
    // complaint.
    path_ = fs::temp_directory_path() / ("qb-read-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~TempDir() {
    // The error_code overload keeps remove_all from throwing out of a destructor, which would end
    // the whole test program. A folder that cannot be removed is simply left.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // An empty name returns the folder itself; joining an empty path would add a trailing separator
  // instead. The result is UTF-8 text, converted back with PathFromUtf8 where a path object is
  // wanted.
  std::string Path(const std::string& name = "") const { return PathToUtf8(name.empty() ? path_ : path_ / name); }
  void Write(const std::string& name, const std::string& bytes) const {
    // The stream is a temporary, so it is closed, and the bytes are in the file, before the
    // function returns. Binary mode keeps line endings as given. The stream creates no folders:
    // "docs/r.md" needs "docs" made first.
    std::ofstream(path_ / name, std::ios::binary) << bytes;
  }

 private:
  fs::path path_;
};

// Walks the archive to its end and collects the names. A header that comes with ARCHIVE_WARN still
// counts as an entry; any other code than ARCHIVE_OK stops the loop, so the caller has to look at
// `failure` to tell a full listing from one cut short.
std::vector<std::string> ReadNames(ArchiveReader& reader, const std::string& in, int* failure = nullptr) {
  std::vector<std::string> names;
  archive_entry* entry = nullptr;
  int r;
  while ((r = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
    // Runs before the name is taken from the entry, so that a name it sets is the one collected.
    // It gets the archive's own path as well as the entry.
    NameRawEntry(reader.get(), entry, in);
    names.push_back(EntryNameUtf8(entry));
    archive_read_data_skip(reader.get());
  }
  // `r` still holds the code that ended the loop: ARCHIVE_EOF after a complete walk, an error code
  // otherwise.
  if (failure) *failure = r;
  return names;
}

// The engine runs under a UTF-8 C locale; the library's name conversions
// depend on it.
class Utf8Locale : public testing::Environment {
 public:
  void SetUp() override { std::setlocale(LC_ALL, "C.UTF-8"); }
};
// The initialiser runs before main, so the environment is registered before any test starts and
// its SetUp comes first. GoogleTest takes ownership of the object and deletes it.
const testing::Environment* const kLocale = testing::AddGlobalTestEnvironment(new Utf8Locale);

}  // namespace

// The expected values are 1 for container formats, 2 for single compressed streams and 0 for bytes
// that are not recognised.
TEST(Sniff, ClassifiesFirstBytes) {
  struct Case { std::string bytes; int expected; };
  // The tar mark sits at offset 257 and is five bytes long, so 262 bytes are needed to see it. The
  // case with the first 261 bytes lacks the final "r" and must give 0.
  std::string tar(512, '\0');
  tar.replace(257, 5, "ustar");
  // The length is given because the second byte is NUL, at which a string built from the bare
  // literal would end. The same holds for the other cases with an explicit length.
  const std::string lha("\x20\x00-lh5-xxxx", 11);
  // Near misses stand beside the matches: three gzip bytes are too few where four are enough, and
  // "BZh0" fails because a bzip2 level runs from 1 to 9. The xz literal is split since "\xFD7"
  // would be read as one longer hex escape.
  const Case cases[] = {
      {"PK\x03\x04rest", 1}, {"PK\x05\x06", 1}, {"PK\x07\x08", 1}, {"7z\xBC\xAF\x27\x1C", 1},
      {"Rar!\x1A\x07\x01", 1}, {"MSCF", 1}, {"EGGA", 1}, {std::string("ALZ\x01", 4), 1}, {"xar!", 1},
      {"!<arch>\n", 1}, {"070701", 1}, {"070707", 1}, {"\xC7\x71..", 1}, {"\x71\xC7..", 1}, {lha, 1},
      {tar, 1}, {std::string("\x1F\x8B\x08\x00", 4), 2}, {"\x1F\x9D\x90\x10", 2}, {"\x1F\x8B\x08", 0}, {"BZh9", 2}, {"BZh0", 0},
      {std::string("\xFD" "7zXZ\x00", 6), 2}, {"\x28\xB5\x2F\xFD", 2}, {"\x04\x22\x4D\x18", 2}, {"LZIP", 2},
      {"LRZI", 0}, {"PK\x03", 0}, {"hello world", 0}, {tar.substr(0, 261), 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SniffArchiveSignature(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()),
              c.expected)
        << testing::PrintToString(c.bytes.substr(0, 8));
  // A null pointer must be answered with 0 even when the length claims ten bytes, so the pointer
  // has to be checked before anything is read.
  EXPECT_EQ(SniffArchiveSignature(nullptr, 10), 0);
}

TEST(EntryNames, NameRules) {
  struct Case { std::string in, stripped, raw; };
  // The raw name loses the volume suffix first and then one extension: "x.gz.001" becomes "x.gz",
  // then "x". Both slashes end a folder part, a leading dot does not start an extension, and
  // ".001" stays whole because nothing would remain. "/d/" has an empty last part and falls back
  // to "data".
  const Case cases[] = {
      {"/a/notes.txt.gz", "/a/notes.txt.gz", "notes.txt"}, {"x.gz.001", "x.gz", "x"}, {"dir\\.gz", "dir\\.gz", ".gz"},
      {"a.001", "a", "a"}, {"abc", "abc", "abc"}, {".001", ".001", ".001"}, {"x.12a", "x.12a", "x"},
      {"/d/", "/d/", "data"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StripVolumeSuffix(c.in), c.stripped) << c.in;
    EXPECT_EQ(RawEntryName(c.in), c.raw) << c.in;
  }
  // Backslashes become slashes, then leading "./" and trailing slashes go. The cases below fix the
  // limits: ".." is kept, repeated "./" is removed each time, and ".//x" loses only "./", which
  // leaves "/x".
  EXPECT_EQ(NormalizeEntryName(".\\docs\\sub\\a.txt\\"), "docs/sub/a.txt");
  EXPECT_EQ(NormalizeEntryName("../x"), "../x");
  EXPECT_EQ(NormalizeEntryName(".//x"), "/x");
  EXPECT_EQ(NormalizeEntryName("././a//"), "a");

  struct Stream { const char* name; bool single; };
  // A compressed tar is not a single stream, since its content is an archive. A name that is
  // nothing but the extension is refused too, and "a.lz4" is false although LZ4 is a compressor.
  // Letter case does not matter.
  const Stream streams[] = {{"a.txt.gz", true}, {"A.TXT.GZ", true}, {"a.tar.gz", false}, {".gz", false},
                            {"a.z", true},      {"a.tar.z", false}, {"a.lz4", false},   {"a.gzip", true},
                            {"a.zst", true},    {"a.zip", false}};
  for (const Stream& s : streams) EXPECT_EQ(IsSingleStreamName(s.name), s.single) << s.name;

  struct Probe { const char* name; bool wants; };
  // The probe is wanted for .zip and .cab names in either letter case, but not for a name made of
  // the extension alone.
  const Probe probes[] = {{"x.zip", true}, {"X.ZIP", true}, {".zip", false}, {"x.cab", true}, {"x.7z", false}};
  for (const Probe& p : probes) EXPECT_EQ(WantsCharsetProbe(p.name), p.wants) << p.name;
}

TEST(EntryNames, WellFormedUtf8) {
  struct Case { std::string text; bool ok; };
  // The rejected sequences are two overlong forms of "/", a surrogate (U+D800), a value past
  // U+10FFFF (U+110000), code page 949 bytes, a character cut after two of its three bytes, and a
  // lone continuation byte. Empty text counts as well formed.
  const Case cases[] = {
      {"plain", true},          {"\xED\x95\x9C\xEA\xB8\x80", true}, {"\xF0\x9F\x98\x80", true},
      {"\xC0\xAF", false},      {"\xE0\x80\xAF", false},            {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false}, {"\xC7\xD1\xB1\xDB", false},     {"\xE2\x82", false},
      {"\x80", false},          {"", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsWellFormedUtf8(c.text), c.ok) << testing::PrintToString(c.text);
}

TEST(EntryNames, WindowsSafeName) {
  struct Case { const char* in; const char* out; };
  // A device name is matched up to the first dot, without regard to case or to spaces before that
  // dot, and the underscore goes at the end of that part: "AUX.tar.gz" becomes "AUX_.tar.gz". The
  // superscripts 1, 2 and 3 (C2 B9, C2 B2, C2 B3) count as port digits, while C2 B4 does not.
  // Trailing dots and spaces are replaced one for one, so "trail. ." gets three underscores; "."
  // and ".." parts stay.
  const Case cases[] = {
      {"a:b", "a_b"},
      {"dir/what?.txt", "dir/what_.txt"},
      {"q\"<>|*.txt", "q_____.txt"},
      {"aux.c", "aux_.c"},
      {"src/AUX.tar.gz", "src/AUX_.tar.gz"},
      {"CON", "CON_"},
      {"nul", "nul_"},
      {"com1.log", "com1_.log"},
      {"LPT9", "LPT9_"},
      {"con .txt", "con _.txt"},
      {"com0", "com0_"},
      {"LPT0.txt", "LPT0_.txt"},
      {"com10", "com10"},
      {"CONIN$", "CONIN$_"},
      {"conout$.txt", "conout$_.txt"},
      {"conin", "conin"},
      {"COM\xC2\xB9", "COM\xC2\xB9_"},
      {"lpt\xC2\xB2.txt", "lpt\xC2\xB2_.txt"},
      {"LPT\xC2\xB3 .log", "LPT\xC2\xB3 _.log"},
      {"COM\xC2\xB4", "COM\xC2\xB4"},
      {"COM\xC2\xB9\xC2\xB9", "COM\xC2\xB9\xC2\xB9"},
      {"console", "console"},
      {"auxiliary.c", "auxiliary.c"},
      {"name.", "name_"},
      {"name ", "name_"},
      {"dir./file", "dir_/file"},
      {"trail. .", "trail___"},
      {"./a/../b", "./a/../b"},
      {"tab\there", "tab_here"},
      {"win\\path\\nul.txt", "win\\path\\nul_.txt"},
      {"\xED\x95\x9C.txt", "\xED\x95\x9C.txt"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(WindowsSafeName(c.in), c.out) << c.in;
#ifdef _WIN32
  EXPECT_EQ(DiskEntryName("aux.c"), "aux_.c");
#else
  // Outside Windows the name reaches the disk unchanged, even with a colon, a device name and a
  // trailing space in it.
  EXPECT_EQ(DiskEntryName("a:b/aux.c "), "a:b/aux.c ");
#endif
}

TEST(Filters, NeverOneThatRunsAProgram) {
  FilterBackEnds all;
  all.zlib = all.bzip2 = all.lzma = all.lz4 = all.zstd = true;
  using Names = std::vector<std::string_view>;
  // The vectors are compared in order, so the sequence of the names is part of what is checked,
  // not only which ones are present.
  EXPECT_EQ(SafeReadFilterNames(all),
            (Names{"gzip", "bzip2", "compress", "lzip", "lzma", "xz", "lz4", "zstd", "uu", "rpm"}));
  // With no back end at all, compress, uu and rpm remain; they depend on none of the flags.
  EXPECT_EQ(SafeReadFilterNames(FilterBackEnds{}), (Names{"compress", "uu", "rpm"}));
  FilterBackEnds no_zstd = all;
  no_zstd.zstd = false;
  // This one flag covers three names: turning it off removes lzip, lzma and xz together.
  no_zstd.lzma = false;
  EXPECT_EQ(SafeReadFilterNames(no_zstd), (Names{"gzip", "bzip2", "compress", "lz4", "uu", "rpm"}));
}

#ifndef _WIN32
// A file that starts like an lrzip stream, next to a program named lrzip on
// the search path: the library's "all filters" would run it.
TEST(Filters, PlantedProgramIsNotRun) {
  TempDir dir;
  const std::string marker = dir.Path("ran");
  // The script leaves the marker file as proof that it ran, then drains its input so that the
  // process feeding it does not write into a closed pipe.
  dir.Write("lrzip", "#!/bin/sh\ntouch '" + marker + "'\ncat >/dev/null\n");
  // Without the execute permission the search along the path would not start the script, and the
  // test would prove nothing.
  fs::permissions(dir.Path("lrzip"), fs::perms::owner_all);
  dir.Write("x.bin", std::string("LRZI\x00\x06", 6) + std::string(200, 'A'));
  // The value is copied before setenv, which may invalidate the pointer getenv returned. An unset
  // variable becomes an empty string.
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // The folder goes in front so that the planted script is found before an installed lrzip. The
  // change is process-wide and is undone near the end of the test.
  setenv("PATH", (dir.Path() + ":" + old_path).c_str(), 1);

  std::string error;
  ArchiveReader reader = OpenArchiveReader(dir.Path("x.bin"), "", error, nullptr);
  EXPECT_FALSE(reader);
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(fs::exists(marker)) << "the planted program ran";

  // The same file with the library's own list does run it, so the check
  // above is meaningful.
  archive* all = archive_read_new();
  archive_read_support_format_all(all);
  archive_read_support_filter_all(all);
  // The results of these library calls are ignored on purpose: whether the archive opens does not
  // matter here, only whether the marker appears.
  archive_read_open_filename(all, dir.Path("x.bin").c_str(), 65536);
  archive_entry* entry;
  archive_read_next_header(all, &entry);
  archive_read_free(all);
  setenv("PATH", old_path.c_str(), 1);
  EXPECT_TRUE(fs::exists(marker));
}
#endif

TEST(Volumes, FindVolumes) {
  struct Case {
    std::vector<std::string> files;
    std::string given;
    std::vector<std::string> expected;
    int missing;
  };
  // Any piece, or the name without a suffix, leads to the whole set from .001 on. A gap yields one
  // path and the number of the absent piece (3 when .001, .002 and .004 exist). An existing file
  // of the plain name wins over its pieces, and a number outside the run found, such as .007 after
  // .002, is returned as given.
  const Case cases[] = {
      {{"a.zip.001", "a.zip.002", "a.zip.003"}, "a.zip.002", {"a.zip.001", "a.zip.002", "a.zip.003"}, 0},
      {{"a.zip.001", "a.zip.002"}, "a.zip", {"a.zip.001", "a.zip.002"}, 0},
      {{"a.zip.001", "a.zip.002", "a.zip.004"}, "a.zip.001", {"a.zip.001"}, 3},
      {{"a.zip", "a.zip.001"}, "a.zip", {"a.zip"}, 0},
      {{"b.123"}, "b.123", {"b.123"}, 0},
      {{"c.zip"}, "c.zip", {"c.zip"}, 0},
      {{"d.7z.001", "d.7z.002"}, "d.7z.007", {"d.7z.007"}, 0},
  };
  for (const Case& c : cases) {
    // Each case gets its own folder; otherwise "a.zip.003" from the first case would fill the gap
    // the third one depends on.
    TempDir dir;
    for (const std::string& f : c.files) dir.Write(f, "x");
    std::vector<std::string> expected;
    for (const std::string& e : c.expected) expected.push_back(dir.Path(e));
    EXPECT_EQ(FindVolumes(dir.Path(c.given)), expected) << c.given;
    // Has to be read after the FindVolumes call above, which sets it. The case after the one that
    // leaves 3 expects 0, so a call must also reset it.
    EXPECT_EQ(MissingPiece, c.missing) << c.given;
  }
}

TEST(Open, SplitPiecesThroughOwnCallbacks) {
  TempDir dir;
  std::vector<zipfixture::Entry> entries;
  // Every entry has a different length (3000 to 3039 bytes), so the piece boundaries fall at
  // varying places within the entries. The data alone is 120780 bytes, which makes at least 16
  // pieces.
  for (int i = 0; i < 40; ++i) entries.push_back({"f" + std::to_string(i) + ".txt", std::string(3000 + i, 'a' + i % 26)});
  const std::string zip = zipfixture::Build(entries);
  // Pieces cut across headers, data and the central directory.
  const std::size_t piece = 7777;
  int n = 0;
  for (std::size_t at = 0; at < zip.size(); at += piece) {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, ".%03d", ++n);
    dir.Write(std::string("set.zip") + suffix, zip.substr(at, piece));
  }
  // The name without a suffix, the first piece and one from the middle must all open the same
  // complete set.
  for (const char* given : {"set.zip", "set.zip.001", "set.zip.003"}) {
    std::string error;
    ArchiveReader reader = OpenArchiveReader(dir.Path(given), "", error, nullptr);
    ASSERT_TRUE(reader) << error;
    int failure = 0;
    std::vector<std::string> names = ReadNames(reader, dir.Path(given), &failure);
    EXPECT_EQ(failure, ARCHIVE_EOF) << archive_error_string(reader.get());
    // An assertion rather than an expectation, because names[39] below would read past the end of
    // a shorter list.
    ASSERT_EQ(names.size(), 40u);
    EXPECT_EQ(names[39], "f39.txt");
  }
  // A bare archive_read_free releases the pieces too (leak-checked under ASan).
  std::string error;
  // release() takes the handle away from the smart pointer, so its deleter no longer runs and the
  // plain library call has to free what the callbacks hold.
  archive* raw = OpenArchiveReader(dir.Path("set.zip"), "", error, nullptr).release();
  ASSERT_NE(raw, nullptr);
  archive_read_free(raw);
}

TEST(Open, FailuresAreMessages) {
  TempDir dir;
  dir.Write("p.zip.001", "x");
  dir.Write("p.zip.002", "x");
  dir.Write("p.zip.004", "x");
  std::string error;
  EXPECT_FALSE(OpenArchiveReader(dir.Path("p.zip"), "", error, nullptr));
  // The message has to name the absent piece, here .003 between .002 and .004, and not merely say
  // that opening failed.
  EXPECT_NE(error.find(".003"), std::string::npos) << error;
  EXPECT_FALSE(OpenArchiveReader(dir.Path("absent.zip"), "", error, nullptr));
  EXPECT_FALSE(error.empty());
  dir.Write("junk.zip", std::string(1000, 'j'));
  EXPECT_FALSE(OpenArchiveReader(dir.Path("junk.zip"), "", error, nullptr));
  EXPECT_FALSE(error.empty());
}

TEST(Open, LegacyKoreanNames) {
  TempDir dir;
  // "한글.txt" in code page 949, without the UTF-8 flag, beside an ASCII name.
  const std::string cp949 = "\xC7\xD1\xB1\xDB.txt";
  dir.Write("k.zip", zipfixture::Build({{"plain.txt", "abc"}, {cp949, "hello"}}));
  dir.Write("u.zip", zipfixture::Build({{"\xED\x95\x9C.txt", "abc", true}}));
  // The ASSERT form accepts a null result and reports it as a failure. A null answer is expected
  // for the other archive, whose only non-ASCII name carries the UTF-8 flag.
  ASSERT_STREQ(DetectNameCharset(dir.Path("k.zip")), "CP949");
  EXPECT_EQ(DetectNameCharset(dir.Path("u.zip")), nullptr);
  std::string error;
  // The detected charset is not applied by itself; the caller passes it in. C7 D1 B1 DB then reads
  // as ED 95 9C EA B8 80, and the ASCII name comes through unchanged.
  ArchiveReader reader = OpenArchiveReader(dir.Path("k.zip"), "", error, "CP949");
  ASSERT_TRUE(reader) << error;
  EXPECT_EQ(ReadNames(reader, dir.Path("k.zip")),
            (std::vector<std::string>{"plain.txt", "\xED\x95\x9C\xEA\xB8\x80.txt"}));
}

namespace {

// Returns false both when the file cannot be opened and when the directory cannot be read, so a
// caller cannot tell the two apart.
bool ReadDirectory(const std::string& path, std::vector<CdRecord>& records,
                   std::uint64_t cap = kMaxCentralDirectoryBytes) {
  InputFile file;
  if (!file.Open(path)) return false;
  return ReadZipCentralDirectory(file, static_cast<std::uint64_t>(file.Size()), records, cap);
}

}  // namespace

TEST(CentralDirectory, ReadsRecords) {
  TempDir dir;
  const std::vector<zipfixture::Entry> three = {{"a.txt", "aaaa"}, {"b/c.bin", std::string(70, 'c')}, {"d", ""}};
  struct Case { const char* name; zipfixture::Options options; bool ok; };
  // A comment of 65535 bytes is the longest its 16-bit length field allows. It puts the 22-byte
  // end record 65557 bytes before the end of the file, the farthest back a search for it has to
  // reach in an archive with nothing appended.
  const Case cases[] = {
      {"plain.zip", {}, true},
      {"comment.zip", {std::string(65535, 'c'), "", false}, true},
      // Data added after the archive: the directory before its end record is read all the same.
      {"stray.zip", {"", "stray", false}, true},
      {"zip64.zip", {"", "", true}, true},
  };
  for (const Case& c : cases) {
    dir.Write(c.name, zipfixture::Build(three, c.options));
    std::vector<CdRecord> records;
    ASSERT_EQ(ReadDirectory(dir.Path(c.name), records), c.ok) << c.name;
    if (!c.ok) continue;
    ASSERT_EQ(records.size(), 3u) << c.name;
    EXPECT_EQ(records[1].name, "b/c.bin");
    EXPECT_EQ(records[1].uncompressed, 70u);
    // Equal to the uncompressed size because the fixture stores the data without compressing it.
    EXPECT_EQ(records[1].compressed, 70u);
    EXPECT_LT(records[0].local_offset, records[1].local_offset);
  }
  const std::string fixture = zipfixture::Build(three);
  // The first is one byte shorter than the 22-byte end record. The second keeps that record and 8
  // bytes before it, so the directory it points to is gone.
  const struct { const char* name; std::string bytes; } broken[] = {
      {"short.zip", fixture.substr(0, 21)},
      {"cut.zip", fixture.substr(fixture.size() - 30)},
      {"empty.zip", ""},
  };
  for (const auto& b : broken) {
    dir.Write(b.name, b.bytes);
    std::vector<CdRecord> records;
    EXPECT_FALSE(ReadDirectory(dir.Path(b.name), records)) << b.name;
  }
}

TEST(CentralDirectory, LargerThanTheCapIsNotRead) {
  TempDir dir;
  std::vector<zipfixture::Entry> many;
  for (int i = 0; i < 100; ++i) many.push_back({"entry-" + std::to_string(i), "x"});
  dir.Write("many.zip", zipfixture::Build(many));
  std::vector<CdRecord> records;
  // The fixed part of a directory record is 46 bytes, so 100 records take 4600 before their names.
  // The names add 790 (ten of 7 bytes, ninety of 8), so a cap of 6000 is enough and one of 4600 is
  // not.
  EXPECT_TRUE(ReadDirectory(dir.Path("many.zip"), records, 100 * 60));
  EXPECT_FALSE(ReadDirectory(dir.Path("many.zip"), records, 100 * 46));
  EXPECT_EQ(kMaxCentralDirectoryBytes, std::uint64_t(1) << 30);
}

TEST(CentralDirectory, Pairing) {
  // The compressed size is set to half the other one, so that the test can tell which of the two
  // sizes the pairing hands back.
  auto rec = [](std::string name, std::uint64_t size, bool utf8 = false) {
    CdRecord r;
    r.name = std::move(name);
    r.uncompressed = size;
    r.compressed = size / 2;
    r.utf8 = utf8;
    return r;
  };
  const std::vector<CdRecord> records = {rec("a", 10), rec("\xC7\xD1", 20), rec("\xED\x95\x9C", 30, true)};
  struct Case { std::vector<ListedEntry> entries; bool ok; };
  // A record without the UTF-8 flag and with a non-ASCII name cannot be compared by name, as the
  // listed name is already decoded; its size decides. ASCII and flagged names must match exactly.
  // In the fourth case "x" therefore passes with size 20 and "y" causes the refusal.
  const Case cases[] = {
      {{{"a", 10}, {"\xED\x95\x9C", 20}, {"\xED\x95\x9C", 30}}, true},    // legacy name paired by size
      {{{"a", 10}, {"\xED\x95\x9C", 21}, {"\xED\x95\x9C", 30}}, false},   // size differs
      {{{"b", 10}, {"\xED\x95\x9C", 20}, {"\xED\x95\x9C", 30}}, false},   // ASCII name differs
      {{{"a", 10}, {"x", 20}, {"y", 30}}, false},                          // flagged UTF-8 name differs
      {{{"a", 10}, {"x", 20}}, false},                                     // counts differ
      {{{"a", 10}, {"\xED\x95\x9C", 20}, {"\xED\x95\x9C", 0, 0, true}}, true},  // a link's size is not compared
  };
  for (const Case& c : cases) {
    std::vector<std::int64_t> sizes;
    EXPECT_EQ(PairCentralDirectory(records, c.entries, sizes), c.ok);
    if (c.ok) {
      // The pairing returns the compressed sizes in entry order: the halves of 10, 20 and 30.
      EXPECT_EQ(sizes, (std::vector<std::int64_t>{5, 10, 15}));
    }
  }
  std::vector<std::int64_t> sizes;
  EXPECT_TRUE(PairCentralDirectory({}, {}, sizes));
}

TEST(Paths, FreeTargetNameAndContainment) {
  TempDir dir;
  dir.Write("a.txt", "");
  dir.Write("a (2).txt", "");
  dir.Write("noext", "");
  dir.Write(".profile", "");
  fs::create_directories(dir.Path("docs"));
  dir.Write("docs/r.md", "");
  // "a.txt" and "a (2).txt" are both taken, so counting goes on to 3. The number goes before the
  // extension, at the end when there is none, and after ".profile" as a whole, since its leading
  // dot starts no extension.
  EXPECT_EQ(FreeTargetName(dir.Path(), "a.txt"), "a (3).txt");
  EXPECT_EQ(FreeTargetName(dir.Path(), "noext"), "noext (2)");
  EXPECT_EQ(FreeTargetName(dir.Path(), ".profile"), ".profile (2)");
  EXPECT_EQ(FreeTargetName(dir.Path(), "docs/r.md"), "docs/r (2).md");
  EXPECT_EQ(FreeTargetName(dir.Path(), "new.txt"), "new.txt");
  EXPECT_TRUE(IsWithinFolder(dir.Path("docs"), PathFromUtf8(dir.Path("docs/r.md"))));
  EXPECT_TRUE(IsWithinFolder(dir.Path("docs"), PathFromUtf8(dir.Path("docs"))));
  // "docs2" begins with the same letters as "docs", so a plain text prefix test would wrongly
  // accept it. The next case needs ".." resolved before the comparison.
  EXPECT_FALSE(IsWithinFolder(dir.Path("docs"), PathFromUtf8(dir.Path("docs2/x"))));
  EXPECT_FALSE(IsWithinFolder(dir.Path("docs"), PathFromUtf8(dir.Path("docs/../a.txt"))));
  EXPECT_EQ(PathKey(dir.Path("docs/../a.txt")), PathKey(dir.Path("a.txt")));
  EXPECT_TRUE(PathExists(dir.Path("a.txt")));
  EXPECT_FALSE(PathExists(dir.Path("zz")));
  FileStampValue stamp = FileStamp(dir.Path("docs/r.md"));
  EXPECT_EQ(stamp.size, 0);
  EXPECT_GT(stamp.write_time, 116444736000000000LL);
  // A size of -1 marks a file that does not exist and keeps it apart from an empty one, whose size
  // is 0.
  EXPECT_EQ(FileStamp(dir.Path("zz")).size, -1);
}

namespace {

// An archive of one file written by the library itself, for format keys.
std::string LibraryArchive(int format, int filter) {
  archive* w = archive_write_new();
  archive_write_set_format(w, format);
  if (filter != ARCHIVE_FILTER_NONE) archive_write_add_filter(w, filter);
  std::vector<char> buffer(1 << 16);
  // The library updates this count as it writes into the buffer, so both must outlive the writer.
  // The count is final only after the close below, which writes the end of the archive.
  std::size_t used = 0;
  archive_write_open_memory(w, buffer.data(), buffer.size(), &used);
  archive_entry* e = archive_entry_new();
  archive_entry_set_pathname(e, "f.txt");
  archive_entry_set_filetype(e, AE_IFREG);
  archive_entry_set_perm(e, 0644);
  // The size is declared before the data and has to equal the three bytes written afterwards. The
  // fixed time below is the one the fingerprint check expects.
  archive_entry_set_size(e, 3);
  archive_entry_set_mtime(e, 1709294400, 0);
  archive_write_header(w, e);
  archive_write_data(w, "abc", 3);
  archive_entry_free(e);
  archive_write_close(w);
  archive_write_free(w);
  return std::string(buffer.data(), used);
}

}  // namespace

TEST(Open, FormatKeysAndFingerprint) {
  TempDir dir;
  struct Case { const char* name; int format, filter; const char* format_name; const char* key; };
  // The key depends on format and filter together. The same cpio variant has a key when plain and
  // an empty one under gzip, and the POSIX variant has none even though its format name is still
  // "cpio".
  const Case cases[] = {
      {"a.zip", ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE, "zip", "zip"},
      {"a.7z", ARCHIVE_FORMAT_7ZIP, ARCHIVE_FILTER_NONE, "7z", "7z"},
      {"a.tar", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_NONE, "tar", "tar"},
      {"a.tar.zst", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_ZSTD, "tar", "tzst"},
      {"a.tgz", ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_GZIP, "tar", "tgz"},
      {"a.tar.lz4", ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_LZ4, "tar", "tlz4"},
      {"a.cpio", ARCHIVE_FORMAT_CPIO_SVR4_NOCRC, ARCHIVE_FILTER_NONE, "cpio", "cpio"},
      {"odc.cpio", ARCHIVE_FORMAT_CPIO_POSIX, ARCHIVE_FILTER_NONE, "cpio", ""},
      {"a.cpio.gz", ARCHIVE_FORMAT_CPIO_SVR4_NOCRC, ARCHIVE_FILTER_GZIP, "cpio", ""},
      {"a.warc", ARCHIVE_FORMAT_WARC, ARCHIVE_FILTER_NONE, "?", ""},
  };
  for (const Case& c : cases) {
    dir.Write(c.name, LibraryArchive(c.format, c.filter));
    std::string error;
    ArchiveReader reader = OpenArchiveReader(dir.Path(c.name), "", error, nullptr);
    ASSERT_TRUE(reader) << c.name << ": " << error;
    archive_entry* entry = nullptr;
    // The first header must be read before the format is asked for, because the library settles on
    // a format only then.
    ASSERT_EQ(archive_read_next_header(reader.get(), &entry), ARCHIVE_OK) << c.name;
    EXPECT_EQ(FormatName(reader.get()), c.format_name) << c.name;
    EXPECT_EQ(WriterKeyOf(reader.get()), c.key) << c.name;
    if (std::string(c.name) == "a.tar") {
      // The fields are joined by the byte 01: name, size, file type, two empty fields, the
      // permissions in decimal (0644 is 420) and the time. The literals are split so that a digit
      // after "\x01" is not taken into the escape.
      EXPECT_EQ(EntryFingerprint(entry), std::string("f.txt\x01" "3\x01") + std::to_string(AE_IFREG) +
                                             "\x01\x01\x01" "420\x01" "1709294400");
    }
  }
}
