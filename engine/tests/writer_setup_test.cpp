/*
 * Checks how ConfigureWriter turns a format key, level, password and thread count into a prepared
 * libarchive write handle. Settings fills the input, and Configure runs it on a fresh handle while
 * capturing both output streams, so a test can tell an error message from a warning on stderr or
 * an info line on stdout. CompressedSize goes further and writes one entry to memory, to show that
 * the level reaches the compressor. The remaining checks cover the thread count rule and the
 * mapping from keys to archive families.
 */
#include "engine/writer_setup.h"

#include "engine/tests/scratch_dir.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Lets unique_ptr release the handle through libarchive, which must free what it allocated.
struct WriterFree {
  void operator()(archive* a) const { archive_write_free(a); }
};
using Writer = std::unique_ptr<archive, WriterFree>;

struct SetupOutcome {
  bool ok;
  std::string message;
  std::string warnings;
  std::string info;
};

SetupOutcome Configure(const WriterSettings& settings) {
  Writer writer(archive_write_new());
  SetupOutcome outcome;
  // Both captures start before the call and are ended after it; GoogleTest allows one active
  // capture per stream, so they must not be left open.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  outcome.ok = ConfigureWriter(writer.get(), settings, outcome.message);
  std::fflush(stdout);
  outcome.info = testing::internal::GetCapturedStdout();
  outcome.warnings = testing::internal::GetCapturedStderr();
  return outcome;
}

// The encryption word is filled in even when there is no password, as ConfigureWriter then ignores
// it.
WriterSettings Settings(const std::string& key, int level = -1, const std::string& password = "",
                        const std::string& zipenc = "aes256") {
  WriterSettings s;
  s.Format = key;
  s.Level = level;
  s.Password = password;
  s.ZipEncryption = zipenc;
  return s;
}

// Keys are matched exactly: "ZIP" fails on case, and "tar.gz" fails although it is the name shown
// for the key "tgz". The hint to use ZIP is missing from the messages for tar, cpio and iso, so
// whole texts are compared.
TEST(ConfigureWriter, RefusalsAndErrors) {
  struct Case {
    WriterSettings settings;
    std::string message;
  } cases[] = {
      {Settings("ZIP"), "알 수 없는 포맷: ZIP"},
      {Settings("tar.gz"), "알 수 없는 포맷: tar.gz"},
      {Settings("tgz", -1, "pw"), "tar.gz 는 암호화를 지원하지 않습니다(비밀번호는 ZIP 을 쓰십시오)."},
      {Settings("7z", -1, "pw"), "7z 는 암호화를 지원하지 않습니다(비밀번호는 ZIP 을 쓰십시오)."},
      {Settings("tar", -1, "pw"), "tar 는 암호화를 지원하지 않습니다."},
      {Settings("cpio", -1, "pw"), "cpio 는 암호화를 지원하지 않습니다."},
      {Settings("iso", -1, "pw"), "iso 는 암호화를 지원하지 않습니다."},
      {Settings("tlz4", -1, "pw"), "tar.lz4 는 암호화를 지원하지 않습니다(비밀번호는 ZIP 을 쓰십시오)."},
      {Settings("zst", -1, "pw"), "zst 는 암호화를 지원하지 않습니다(비밀번호는 ZIP 을 쓰십시오)."},
      {Settings("zip", -1, "pw", "aes512"), "알 수 없는 zip 암호화 방식: aes512 (aes256|aes128|zipcrypt)"},
  };
  for (const Case& c : cases) {
    SetupOutcome outcome = Configure(c.settings);
    EXPECT_FALSE(outcome.ok) << c.settings.Format;
    EXPECT_EQ(outcome.message, c.message);
  }
}

// An unknown word such as "aes512" is refused when a password is given; without one it must not
// matter.
TEST(ConfigureWriter, EncryptionWordIsIgnoredWithoutPassword) {
  SetupOutcome outcome = Configure(Settings("zip", -1, "", "nonsense"));
  EXPECT_TRUE(outcome.ok) << outcome.message;
}

TEST(ConfigureWriter, ZipEncryptionKindsAreAccepted) {
  for (const char* kind : {"aes256", "aes128", "zipcrypt"}) {
    SetupOutcome outcome = Configure(Settings("zip", -1, "secret", kind));
    EXPECT_TRUE(outcome.ok) << kind << ": " << outcome.message;
  }
}

// Every key that compresses takes the level without a warning; the
// containers without a level keep warning and still succeed.
TEST(ConfigureWriter, LevelReachesTheCompressor) {
  for (const char* key : {"zip", "7z", "tgz", "txz", "tzst", "tbz2", "tlz4", "gz", "bz2", "xz", "zst"}) {
    SetupOutcome outcome = Configure(Settings(key, 5));
    EXPECT_TRUE(outcome.ok) << key;
    EXPECT_EQ(outcome.warnings, "") << key;
  }
  for (const char* key : {"tar", "cpio", "iso"}) {
    SetupOutcome outcome = Configure(Settings(key, 5));
    EXPECT_TRUE(outcome.ok) << key;
    // Matches the warning up to the colon, for example "[warn] tar:compression-level=5 무시됨: ", and
    // leaves the reason after it open.
    EXPECT_NE(outcome.warnings.find(std::string("[warn] ") + key + ":compression-level=5 무시됨: "),
              std::string::npos)
        << key << ": " << outcome.warnings;
  }
}

TEST(ConfigureWriter, ZstdThreadsOnlyForTarZst) {
  WriterSettings s = Settings("tzst");
  s.Threads = 3;
  EXPECT_EQ(Configure(s).info, "{\"op\":\"info\",\"msg\":\"zstd threads=3\"}\n");
  s.Format = "zst";
  EXPECT_EQ(Configure(s).info, "");
  // The first argument is the requested count and the second the machine's. Zero or less takes the
  // machine's count, and an unknown machine, given as 0, yields 1.
  EXPECT_EQ(ZstdThreadCount(0, 8), 8);
  EXPECT_EQ(ZstdThreadCount(-1, 8), 8);
  EXPECT_EQ(ZstdThreadCount(3, 8), 3);
  EXPECT_EQ(ZstdThreadCount(-1, 0), 1);
}

// The level must change what the compressor produces, not only silence the
// warning: a fast and a strong level give different output for the same data.
std::size_t CompressedSize(const std::string& key, int level, const std::string& data) {
  // The writer keeps pointers to `out` and `used`, so both are declared before it and outlive it.
  // The extra 64 KiB leaves room for headers and for data that does not shrink.
  std::string out(data.size() + 65536, '\0');
  std::size_t used = 0;
  Writer writer(archive_write_new());
  std::string message;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(ConfigureWriter(writer.get(), Settings(key, level), message)) << message;
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(archive_write_open_memory(writer.get(), out.data(), out.size(), &used), ARCHIVE_OK);
  archive_entry* entry = archive_entry_new();
  archive_entry_set_pathname(entry, "data.bin");
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_entry_set_perm(entry, 0644);
  archive_entry_set_size(entry, static_cast<la_int64_t>(data.size()));
  EXPECT_EQ(archive_write_header(writer.get(), entry), ARCHIVE_OK);
  EXPECT_EQ(archive_write_data(writer.get(), data.data(), data.size()), static_cast<la_ssize_t>(data.size()));
  archive_entry_free(entry);
  // Closing flushes the compressor and writes the trailer, so `used` is final after this call and
  // not before.
  EXPECT_EQ(archive_write_close(writer.get()), ARCHIVE_OK);
  return used;
}

TEST(ConfigureWriter, LevelChangesOutput) {
  std::string data;
  std::mt19937 rng(7);
  // Letters a to f, with every 97th byte moved up to k to p, leave redundancy that a stronger
  // level can exploit. The fixed seed repeats the same data on each run.
  for (int i = 0; i < 400000; ++i) data += static_cast<char>('a' + rng() % 6 + (i % 97 == 0 ? 10 : 0));
  for (const char* key : {"tbz2", "tlz4", "gz", "bz2", "zst", "tgz", "zip"}) {
    const std::size_t fast = CompressedSize(key, 1, data);
    // Zstandard's levels reach beyond 9, so it is compared at 19.
    const int strongLevel = std::string(key) == "zst" ? 19 : 9;
    const std::size_t strong = CompressedSize(key, strongLevel, data);
    EXPECT_LT(strong, fast) << key;
  }
}

// Compressed tars share the family "tar", whereas a key that compresses a single file, such as
// "gz", has no family and gives an empty string.
TEST(FormatKeys, FamiliesAndSingleFileKeys) {
  EXPECT_EQ(FamilyOfKey("tzst"), "tar");
  EXPECT_EQ(FamilyOfKey("tgz"), "tar");
  EXPECT_EQ(FamilyOfKey("zip"), "zip");
  EXPECT_EQ(FamilyOfKey("7z"), "7z");
  EXPECT_EQ(FamilyOfKey("cpio"), "cpio");
  EXPECT_EQ(FamilyOfKey("gz"), "");
  EXPECT_TRUE(IsSingleFileKey("zst"));
  EXPECT_FALSE(IsSingleFileKey("tzst"));
}

}  // namespace
