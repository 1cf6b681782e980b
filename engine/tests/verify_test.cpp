#include "engine/verify.h"

#include "engine/tests/scratch_dir.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

namespace {

struct Item {
  std::string name;
  std::string data;
};

void WriteZip(const std::string& path, const std::vector<Item>& items, const std::string& password = "") {
  archive* w = archive_write_new();
  archive_write_set_format_zip(w);
  if (!password.empty()) {
    archive_write_set_options(w, "zip:encryption=aes256");
    archive_write_set_passphrase(w, password.c_str());
  }
  ASSERT_EQ(archive_write_open_filename(w, path.c_str()), ARCHIVE_OK);
  for (const Item& item : items) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, item.name.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, static_cast<la_int64_t>(item.data.size()));
    archive_write_header(w, e);
    archive_write_data(w, item.data.data(), item.data.size());
    archive_entry_free(e);
  }
  archive_write_close(w);
  archive_write_free(w);
}

TEST(VerifyArchive, NamesAsMultiset) {
  ScratchDir dir;
  const std::string zip = dir / "a.zip";
  WriteZip(zip, {{"b.txt", "bb"}, {"a.txt", "aa"}, {"./c/", ""}});
  std::string message;
  EXPECT_TRUE(VerifyArchive(zip, {"a.txt", "b.txt", "c"}, message, true, "")) << message;
  EXPECT_FALSE(VerifyArchive(zip, {"a.txt", "b.txt"}, message, true, ""));
  EXPECT_EQ(message, "만든 파일의 항목이 예상과 다릅니다(3개 · 예상 2개) — 원본을 그대로 둡니다.");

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

}  // namespace
