// Archive recognition: the name lists, the signature table over byte heads,
// the file-level edges (short files, folders, the ISO descriptor's bounds)
// and files made by the real tools.
#include "desktop/jobs/archive_recognition.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "desktop/jobs/disk_access.h"
#include "desktop/jobs/utf8.h"

namespace {

using qbzip::ClassifyArchiveHead;
using qbzip::SniffArchive;

// Runs the classifier over the head's full length, so NUL bytes inside it count. The rows below
// expect 1 for archive formats, 2 for single compressed streams such as gzip or xz, and 0 for
// neither.
int Classify(const std::string& head) {
  return ClassifyArchiveHead(reinterpret_cast<const unsigned char*>(head.data()), head.size());
}

// Fills up with NUL bytes to exactly `size`; a longer head would be cut to it. A head given as a
// plain literal ends at its first NUL, so heads that contain one are built with an explicit length
// first.
std::string Padded(std::string head, std::size_t size) {
  head.resize(size, '\0');
  return head;
}

// Each signature stands beside near misses: one byte too few, or one byte changed. That pins both
// the pattern and the length a match needs, so loosening either one turns a 0 row into a failure.
TEST(ArchiveRecognition, SignatureTableInOrderWithItsLengthRules) {
  // Both signatures match this head: gzip at offset 0 and "ustar" at 257 to 261. The expected 1
  // holds only while the tar check comes before the gzip check; the other order would give 2.
  std::string tarWithGzipHead = Padded("\x1F\x8B\x08", 512);
  tarWithGzipHead.replace(257, 5, "ustar");
  // Explicit lengths keep the NULs in a head: the lha rows are 2 + 5 + 4 = 11 bytes, and without
  // the 11 they would end after the first byte. The xz literal is split because a hex escape would
  // take the following 7 as one more digit.
  const struct {
    const char* what;
    std::string head;
    int expected;
  } cases[] = {
      {"zip local header, 4 bytes", std::string("PK\x03\x04", 4), 1},
      {"empty zip", std::string("PK\x05\x06", 4), 1},
      {"spanned zip", std::string("PK\x07\x08", 4), 1},
      {"PK then other bytes", std::string("PK\x01\x02", 4), 0},
      {"7z", Padded("7z\xBC\xAF\x27\x1C", 32), 1},
      {"rar, 6 bytes", std::string("Rar!\x1A\x07", 6), 1},
      {"rar cut to 5 bytes", std::string("Rar!\x1A", 5), 0},
      {"cabinet", Padded("MSCF", 16), 1},
      {"egg", Padded("EGGA", 16), 1},
      {"alz", Padded(std::string("ALZ\x01", 4), 16), 1},
      {"xar", Padded("xar!", 16), 1},
      {"ar", "!<arch>\n", 1},
      {"ar cut to 6 bytes", "!<arch", 0},
      {"cpio newc", "070701000", 1},
      {"cpio newc crc", "070702000", 1},
      {"cpio odc", "070707000", 1},
      {"cpio 070703 is none of them", "070703000", 0},
      {"old cpio, little-endian", std::string("\xC7\x71\x00\x00", 4), 1},
      {"old cpio, big-endian", std::string("\x71\xC7\x00\x00", 4), 1},
      {"old cpio magic in 3 bytes", std::string("\xC7\x71\x00", 3), 0},
      {"lha -lh5-", std::string("\x20\x00-lh5-rest", 11), 1},
      {"lha -lzs-", std::string("\x20\x00-lzs-rest", 11), 1},
      {"lha with another letter", std::string("\x20\x00-lx5-rest", 11), 0},
      {"ustar at 257", [] { std::string t = Padded("name", 512); t.replace(257, 5, "ustar"); return t; }(), 1},
      {"ustar needs 262 bytes", [] { std::string t = Padded("name", 261); t.replace(257, 4, "usta"); return t; }(), 0},
      {"ustar wins over a gzip head", tarWithGzipHead, 1},
      {"gzip deflate", std::string("\x1F\x8B\x08\x00", 4), 2},
      {"gzip other method", std::string("\x1F\x8B\x09\x00", 4), 0},
      {"compress .Z", std::string("\x1F\x9D\x90\x00", 4), 2},
      {"bzip2 level 9", "BZh91AY&", 2},
      {"bzip2 level 1", "BZh1", 2},
      {"bzip2 level 0", "BZh0", 0},
      {"bzip2 level A", "BZhA", 0},
      {"xz", Padded("\xFD" "7zXZ", 12), 2},
      {"zstd", std::string("\x28\xB5\x2F\xFD", 4), 2},
      {"lz4 frame", std::string("\x04\x22\x4D\x18", 4), 2},
      {"lzip", "LZIP\x01", 2},
      {"three bytes of anything", "PK\x03", 0},
      {"plain text", "hello world", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Classify(c.head), c.expected) << c.what;
  // An empty head may come with a null pointer, so the length has to be checked before a byte is
  // read.
  EXPECT_EQ(ClassifyArchiveHead(nullptr, 0), 0);
}

class SniffFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The running test's name is part of the folder name, which keeps the tests of this fixture
    // out of each other's files. Clearing the folder first removes what a run that stopped before
    // TearDown left behind.
    folder_ = std::filesystem::temp_directory_path() /
              ("qb-sniff-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // A failed write is recorded but does not stop the test; the path comes back either way. The ISO
  // test writes the name "type" several times, so a later call must replace the earlier bytes.
  std::wstring Write(const std::string& name, const std::string& bytes) {
    std::wstring path = (folder_ / name).wstring();
    EXPECT_TRUE(qbzip::ReplaceFileContents(path, bytes)) << name;
    return path;
  }

  // A file of `size` bytes with an ISO volume descriptor of `type` and
  // `version` at 0x8000 (cut where the file ends).
  std::wstring IsoLike(const std::string& name, std::size_t size, char type, char version) {
    // The buffer is made at least 0x8000 + 8 = 32776 bytes long so that the descriptor has room,
    // and is cut to `size` only afterwards. Writing into a shorter string would throw.
    std::string bytes(std::max<std::size_t>(size, 0x8000 + 8), '\0');
    // Braces make a one-character string even of '\0', so type 0 still fills its byte and "CD001"
    // stays at 0x8001.
    bytes.replace(0x8000, 7, std::string{type} + "CD001" + std::string{version});
    bytes.resize(size);
    return Write(name, bytes);
  }

  std::filesystem::path folder_;
};

// SniffArchive goes by contents and IsArchive accepts a matching name as well. A missing file and
// a folder therefore sniff as 0, yet count as archives when they are called .zip.
TEST_F(SniffFiles, ShortMissingAndFolderPathsAreNotArchives) {
  EXPECT_EQ(SniffArchive(Write("empty", "")), 0);
  EXPECT_EQ(SniffArchive(Write("three", "PK\x03")), 0);
  EXPECT_EQ(SniffArchive(Write("four", "PK\x03\x04")), 1);
  EXPECT_EQ(SniffArchive(Write("rar5", "Rar!\x1A")), 0);

  const std::wstring missing = (folder_ / "missing.ZIP").wstring();
  EXPECT_EQ(SniffArchive(missing), 0);
  EXPECT_TRUE(qbzip::IsArchive(missing)) << "the name decides without opening";

  std::filesystem::create_directories(folder_ / "photos.zip");
  const std::wstring folder = (folder_ / "photos.zip").wstring();
  EXPECT_EQ(SniffArchive(folder), 0);
  EXPECT_TRUE(qbzip::IsArchive(folder));

  EXPECT_FALSE(qbzip::IsArchive(Write("notes.txt", "just text, nothing else")));
  // The length 8 keeps the two NULs after the 7z signature.
  EXPECT_TRUE(qbzip::IsArchive(Write("download.bin", std::string("7z\xBC\xAF\x27\x1C\0\0", 8))));
}

TEST_F(SniffFiles, IsoDescriptorNeedsItsFullSizeTypeAndVersion) {
  // The seven descriptor bytes end at 32774, so a file of 32775 bytes holds all of them and is
  // still refused. Recognition needs the eighth byte too, which makes 32776 the smallest size that
  // passes.
  EXPECT_EQ(SniffArchive(IsoLike("short", 32775, 1, 1)), 0);
  EXPECT_EQ(SniffArchive(IsoLike("exact", 32776, 1, 1)), 1);
  for (char type : {'\0', '\1', '\2', '\3', '\xFF'})
    EXPECT_EQ(SniffArchive(IsoLike("type", 40000, type, 1)), 1) << int(static_cast<unsigned char>(type));
  EXPECT_EQ(SniffArchive(IsoLike("type4", 40000, 4, 1)), 0);
  EXPECT_EQ(SniffArchive(IsoLike("version2", 40000, 1, 2)), 0);
}

// Files made by zip, 7zz, bsdtar (tar, cpio, ar, xar), xorriso, gzip, bzip2,
// xz, zstd and lz4 (desktop/tests/make_sniff_fixtures.sh); each name starts
// with the expected result.
TEST(SniffRealTools, EveryToolsOutputIsRecognised) {
  const char* fixtures = std::getenv("QB_SNIFF_FIXTURES");
  // Stops here when the variable is unset, because the null pointer would otherwise go into
  // FromUtf8.
  ASSERT_NE(fixtures, nullptr) << "QB_SNIFF_FIXTURES not set";
  std::map<std::string, int> seen;
  for (const auto& entry : std::filesystem::directory_iterator(qbzip::FromUtf8(fixtures))) {
    const std::string name = entry.path().filename().string();
    if (name[0] == '.') continue;  // the build's stamp
    seen[name] = SniffArchive(entry.path().wstring());
    // The leading digit is the expected result: "2-gzip.bin" gives '2' - '0' = 2.
    EXPECT_EQ(seen[name], name[0] - '0') << name;
  }
  // The loop above passes on an empty folder, so this list makes sure that each of these fixtures
  // was really there.
  for (const char* expected : {"1-zip.bin", "1-7z.bin", "1-tar-ustar.bin", "1-tar-pax.bin", "1-cpio-newc.bin",
                               "1-cpio-odc.bin", "1-cpio-binary.bin", "1-ar.bin", "1-xar.bin", "1-iso.bin",
                               "2-tar-gzip.bin", "2-gzip.bin", "2-bzip2.bin", "2-xz.bin", "2-zstd.bin",
                               "2-lz4.bin", "0-text.bin"})
    EXPECT_EQ(seen.count(expected), 1u) << expected << " was not made";
}

// The suffix needs its dot and must end the name: ".zip" matches, while "zip", "archive.zipx" and
// a folder called zip in the middle of a path do not.
TEST(ArchiveRecognition, NamesArePlainLowerCasedSuffixes) {
  const struct {
    const wchar_t* path;
    bool archive;
  } cases[] = {
      {L"C:\\in\\Report.TAR.GZ", true}, {L"x.tgz", true},       {L"archive.zipx", false},
      {L"file.z", true},                {L"x.Z", true},         {L"notes.gzip", true},
      {L".zip", true},                  {L"a.tar.lz4", true},   {L"disk.ISO", true},
      {L"game.egg", true},              {L"old.ALZ", true},     {L"tool.xar", true},
      {L"notes.txt", false},            {L"zip", false},        {L"C:\\zip\\readme", false},
      {L"photo.jpeg", false},           {L"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(qbzip::IsArchiveName(c.path), c.archive) << std::wstring(c.path).size();
}

// Both slash kinds separate, and the later one counts: "C:\\a/b.zip" gives "b.zip". A path that
// ends in a separator has an empty file name.
TEST(ArchiveRecognition, FileNameAndLowerCase) {
  EXPECT_EQ(qbzip::FileNameOfPath(L"C:\\a/b.zip"), L"b.zip");
  EXPECT_EQ(qbzip::FileNameOfPath(L"C:\\dir\\"), L"");
  EXPECT_EQ(qbzip::FileNameOfPath(L"name.zip"), L"name.zip");
  EXPECT_EQ(qbzip::FileNameOfPath(L"C:/x/y"), L"y");
  // Only A to Z change: other letters keep their case.
  EXPECT_EQ(qbzip::ToLowerCopy(L"ABC.Zip \u00C4\u0130\uFF21"), L"abc.zip \u00C4\u0130\uFF21");
}

}  // namespace
