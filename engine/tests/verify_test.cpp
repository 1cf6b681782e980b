/*
 * Writes small ZIP archives with libarchive into a scratch directory, spoils some of them, and
 * checks the verifier's result together with the message it leaves. WriteZip builds the archives
 * from a list of Item values; a flipped byte or DamageZipEntry then harms the entry data while the
 * names stay readable. Messages are compared in full where the counts are known, and by their
 * opening words where a reason follows. The later tests fix the number of readers, hold the
 * outcome against that of a single reader, and check how the number is chosen.
 */
#include "engine/verify.h"

#include "engine/tests/scratch_dir.h"
#include "engine/tests/write_fixtures.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

namespace {

struct Item {
  std::string name;
  std::string data;
  bool stored = false;  // no compression
};

// Returns void because ASSERT_EQ leaves the enclosing function with a plain return. An existing
// file at `path` is overwritten, which lets a test reuse one path.
void WriteZip(const std::string& path, const std::vector<Item>& items, const std::string& password = "") {
  archive* w = archive_write_new();
  archive_write_set_format_zip(w);
  // Format options and the passphrase have to be set before the archive is opened; libarchive
  // refuses them later.
  if (!password.empty()) {
    archive_write_set_options(w, "zip:encryption=aes256");
    archive_write_set_passphrase(w, password.c_str());
  }
  ASSERT_EQ(archive_write_open_filename(w, path.c_str()), ARCHIVE_OK);
  for (const Item& item : items) {
    // The method applies to the headers written after the call, so it is chosen anew before each
    // entry.
    if (item.stored)
      archive_write_zip_set_compression_store(w);
    else
      archive_write_zip_set_compression_deflate(w);
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, item.name.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, static_cast<la_int64_t>(item.data.size()));
    archive_write_header(w, e);
    archive_write_data(w, item.data.data(), item.data.size());
    archive_entry_free(e);
  }
  // Closing writes the central directory; until then the file is not a complete ZIP.
  archive_write_close(w);
  archive_write_free(w);
}

TEST(VerifyArchive, NamesAsMultiset) {
  ScratchDir dir;
  const std::string zip = dir / "a.zip";
  // The entries are out of order on purpose, and "./c/" has to match the expected "c": order, a
  // leading "./" and a trailing slash do not count.
  WriteZip(zip, {{"b.txt", "bb"}, {"a.txt", "aa"}, {"./c/", ""}});
  std::string message;
  EXPECT_TRUE(VerifyArchive(zip, {"a.txt", "b.txt", "c"}, message, true, "")) << message;
  EXPECT_FALSE(VerifyArchive(zip, {"a.txt", "b.txt"}, message, true, ""));
  EXPECT_EQ(message, "만든 파일의 항목이 예상과 다릅니다(3개 · 예상 2개) — 원본을 그대로 둡니다.");

  // Two entries of one name need two expected names, so a comparison of plain sets would wrongly
  // accept the first call.
  WriteZip(zip, {{"a.txt", "1"}, {"a.txt", "2"}});
  EXPECT_FALSE(VerifyArchive(zip, {"a.txt"}, message, true, ""));
  EXPECT_TRUE(VerifyArchive(zip, {"a.txt", "a.txt"}, message, true, "")) << message;
}

TEST(VerifyArchive, EncryptedOutputIsReadWithThePassword) {
  ScratchDir dir;
  const std::string zip = dir / "s.zip";
  WriteZip(zip, {{"secret.txt", std::string(5000, 's')}}, "pw");
  std::string message;
  EXPECT_TRUE(VerifyArchive(zip, {"secret.txt"}, message, true, "pw")) << message;
  // Without the password the names still match, but the data cannot be read, which is reported as
  // damage. rfind with position 0 tests for a prefix.
  EXPECT_FALSE(VerifyArchive(zip, {"secret.txt"}, message, true, ""));
  EXPECT_EQ(message.rfind("만든 파일이 손상되었습니다: ", 0), 0u) << message;
}

TEST(VerifyArchive, DamagedDataIsFoundWithRightNames) {
  ScratchDir dir;
  const std::string zip = dir / "d.zip";
  std::string data;
  for (int i = 0; i < 20000; ++i) data += std::to_string(i * 31 % 1000);
  WriteZip(zip, {{"x.txt", data}});
  std::string bytes = ReadFile(zip);
  bytes[bytes.size() / 3] ^= 0x55;  // inside the compressed data
  WriteFile(zip, bytes);
  std::string message;
  EXPECT_FALSE(VerifyArchive(zip, {"x.txt"}, message, true, ""));
  EXPECT_EQ(message.rfind("만든 파일이 손상되었습니다: ", 0), 0u) << message;
}

TEST(VerifyArchive, MissingFile) {
  ScratchDir dir;
  std::string message;
  EXPECT_FALSE(VerifyArchive(dir / "none.zip", {}, message, true, ""));
  EXPECT_EQ(message.rfind("만든 파일을 다시 열지 못했습니다: ", 0), 0u) << message;
}

// Several readers share the entries of a ZIP; whatever they meet first, the
// outcome is that of one reader walking in order, and every entry's data is
// read by one of them.
TEST(VerifyArchive, ReadersTogetherActAsOne) {
  ScratchDir dir;
  std::vector<Item> items;
  std::vector<std::string> names;
  for (int i = 0; i < 32; ++i) {
    Item item;
    item.name = "e" + std::to_string(100 + i);
    // A large entry early on keeps one reader busy while the others run ahead.
    item.data = i == 2 ? TextBytes(3 << 20, i) : i % 3 ? RandomBytes(40000 + i, i) : TextBytes(90000, i);
    // Stored entries are e101, e104 and so on up to e131; e102, the large one, is deflated.
    item.stored = i % 3 == 1;
    names.push_back(item.name);
    items.push_back(std::move(item));
  }
  const std::string sound = dir / "sound.zip", early = dir / "early.zip", late = dir / "late.zip",
                    both = dir / "both.zip", last = dir / "last.zip";
  WriteZip(sound, items);
  for (const std::string& path : {early, late, both, last}) std::filesystem::copy_file(sound, path);
  ASSERT_TRUE(DamageZipEntry(early, "e102", 200));  // inside the deflated stream, near its end
  ASSERT_TRUE(DamageZipEntry(both, "e102", 200));
  ASSERT_TRUE(DamageZipEntry(late, "e125", 1000));  // stored: found by its check sum
  ASSERT_TRUE(DamageZipEntry(both, "e125", 1000));
  ASSERT_TRUE(DamageZipEntry(last, "e131", 10));

  std::string earlyMessage, lateMessage;
  // One reader sets the reference messages that the runs with more readers must reproduce.
  ASSERT_FALSE(VerifyArchiveWithReaders(early, names, earlyMessage, true, "", 1));
  ASSERT_FALSE(VerifyArchiveWithReaders(late, names, lateMessage, true, "", 1));
  EXPECT_EQ(earlyMessage.rfind("만든 파일이 손상되었습니다: ", 0), 0u) << earlyMessage;
  EXPECT_EQ(lateMessage.rfind("만든 파일이 손상되었습니다: ", 0), 0u) << lateMessage;
  ASSERT_NE(earlyMessage, lateMessage) << "the two damages must be told apart";

  // Leaves out e100, so 32 entries meet 31 expected names.
  std::vector<std::string> oneMissing(names.begin() + 1, names.end());
  for (unsigned readers : {1u, 2u, 3u, 8u}) {
    SCOPED_TRACE(readers);
    // Thread timing differs from run to run, so a result that depends on it may show in just one
    // round.
    for (int round = 0; round < 3; ++round) {
      std::string message;
      EXPECT_TRUE(VerifyArchiveWithReaders(sound, names, message, true, "", readers)) << message;
      EXPECT_FALSE(VerifyArchiveWithReaders(sound, oneMissing, message, true, "", readers));
      EXPECT_EQ(message, "만든 파일의 항목이 예상과 다릅니다(32개 · 예상 31개) — 원본을 그대로 둡니다.");
      // A reader may reach the damage in e125 before another has finished e102, yet the earlier
      // entry's message must win.
      EXPECT_FALSE(VerifyArchiveWithReaders(both, names, message, true, "", readers));
      EXPECT_EQ(message, earlyMessage);
      EXPECT_FALSE(VerifyArchiveWithReaders(late, names, message, true, "", readers));
      EXPECT_EQ(message, lateMessage);
      EXPECT_FALSE(VerifyArchiveWithReaders(last, names, message, true, "", readers));
      EXPECT_EQ(message.rfind("만든 파일이 손상되었습니다: ", 0), 0u) << message;
    }
  }
}

TEST(VerifyArchive, ReaderCountFollowsTheArchiveAndTheMachine) {
  constexpr std::uint64_t MiB = 1 << 20;
  // Several limits apply and the smallest wins: 63 MiB in 514 entries gets 8 readers on 16
  // hardware threads, 3 on 3, and 2 when there are just 2 entries.
  struct Case {
    std::uint64_t bytes, entries;
    unsigned hardware, readers;
  } cases[] = {
      {1 * MiB, 200, 16, 1},   // small: one reader
      {63 * MiB, 514, 16, 8},  // never more than 8
      {63 * MiB, 514, 3, 3},   // nor more than the machine has
      {63 * MiB, 514, 0, 1},   // machine unknown
      {63 * MiB, 2, 16, 2},    // nor more than entries
      {13 * MiB, 514, 16, 3},
      {43 * MiB, 100000, 16, 1},  // tiny entries: the header walks would contend
      {44 * MiB, 2400, 16, 5},
  };
  for (const Case& c : cases)
    EXPECT_EQ(VerifyReaderCount(c.bytes, c.entries, c.hardware), c.readers) << c.bytes << " " << c.entries;
}

}  // namespace
