/*
 * Drives CopyFileData and CopyArchiveData through real libarchive writers and readers, with
 * archives held in memory. NewWriter opens a writer over a MemoryArchive and FileEntry states a
 * size for the header; each test then sets that size against the number of bytes actually
 * delivered. For file copies, ReadBack parses the finished archive, which requires the writer to
 * be closed first.
 */
#include "engine/entry_data.h"

#include "engine/tests/scratch_dir.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <memory>

namespace {

struct MemoryArchive {
  // The writer keeps a raw pointer into this buffer, so it must not be resized or moved while a
  // writer is open. Its 1 MiB is also the limit on the archive's size.
  std::string bytes = std::string(1 << 20, '\0');
  std::size_t used = 0;
};

archive* NewWriter(const char* format, MemoryArchive& out) {
  archive* w = archive_write_new();
  archive_write_set_format_by_name(w, format);
  archive_write_open_memory(w, out.bytes.data(), out.bytes.size(), &out.used);
  return w;
}

archive_entry* FileEntry(const char* name, la_int64_t size) {
  archive_entry* e = archive_entry_new();
  archive_entry_set_pathname(e, name);
  archive_entry_set_filetype(e, AE_IFREG);
  archive_entry_set_perm(e, 0644);
  archive_entry_set_size(e, size);
  return e;
}

// The one entry's data as a reader sees it.
std::string ReadBack(const MemoryArchive& out) {
  archive* r = archive_read_new();
  archive_read_support_format_all(r);
  // Only the written part is handed over, not the zero-filled rest of the buffer.
  archive_read_open_memory(r, out.bytes.data(), out.used);
  archive_entry* e;
  std::string data;
  if (archive_read_next_header(r, &e) == ARCHIVE_OK) {
    char buf[4096];
    la_ssize_t n;
    while ((n = archive_read_data(r, buf, sizeof buf)) > 0) data.append(buf, static_cast<std::size_t>(n));
  }
  // The entry belongs to the reader and goes with it, so it is not freed separately.
  archive_read_free(r);
  return data;
}

// A file that grew or shrank after its header was written: the copy ends,
// the entry holds exactly the declared size, and a warning names the file.
TEST(CopyFileData, GrownAndShrunkFiles) {
  ScratchDir dir;
  const std::string path = dir / "f.bin";
  WriteFile(path, std::string(3000, 'g'));
  for (const char* format : {"zip", "pax", "7zip", "cpio"}) {
    // Against the 3000-byte file, 1000 plays the grown file and 5000 the shrunken one. None of
    // these is a multiple of the 512-byte buffer.
    for (const la_int64_t declared : {1000, 5000}) {
      SCOPED_TRACE(std::string(format) + " " + std::to_string(declared));
      MemoryArchive out;
      archive* w = NewWriter(format, out);
      archive_entry* e = FileEntry("f.bin", declared);
      ASSERT_EQ(archive_write_header(w, e), ARCHIVE_OK);
      std::FILE* file = std::fopen(path.c_str(), "rb");
      char buffer[512];
      std::string message;
      testing::internal::CaptureStderr();
      EXPECT_TRUE(CopyFileData(EntryWriter{w}, file, declared, true, "f.bin", buffer, sizeof buffer, message)) << message;
      const std::string warnings = testing::internal::GetCapturedStderr();
      std::fclose(file);
      EXPECT_EQ(warnings.rfind("[warn] ", 0), 0u) << warnings;
      EXPECT_NE(warnings.find("f.bin"), std::string::npos);
      // Closing writes the format's trailing records, such as the zip directory, and brings the
      // used count up to date for ReadBack.
      ASSERT_EQ(archive_write_close(w), ARCHIVE_OK);
      archive_write_free(w);
      archive_entry_free(e);
      // For 5000 declared, the 3000 bytes present are followed by 2000 zero bytes.
      const std::string expected = declared < 3000 ? std::string(1000, 'g') : std::string(3000, 'g') + std::string(2000, '\0');
      EXPECT_TRUE(ReadBack(out) == expected);
    }
  }
}

// An entry that delivers more data than its header states (a crafted
// archive) stops the copy with SizeMismatch instead of looping or cutting it.
TEST(CopyArchiveData, OverrunIsReported) {
  MemoryArchive source;
  archive* w = NewWriter("pax", source);
  archive_entry* e = FileEntry("x.bin", 2000);
  archive_write_header(w, e);
  archive_write_data(w, std::string(2000, 'x').data(), 2000);
  archive_write_close(w);
  archive_write_free(w);
  archive_entry_free(e);

  for (const la_int64_t stated : {la_int64_t{700}, la_int64_t{2000}}) {
    archive* r = archive_read_new();
    archive_read_support_format_all(r);
    archive_read_open_memory(r, source.bytes.data(), source.used);
    archive_entry* entry;
    ASSERT_EQ(archive_read_next_header(r, &entry), ARCHIVE_OK);
    // This changes only the entry object: the reader still delivers 2000 bytes. It must precede
    // the header write, which takes its size from here.
    archive_entry_set_size(entry, stated);  // what a crafted header would say
    MemoryArchive out;
    archive* copy = NewWriter("pax", out);
    ASSERT_EQ(archive_write_header(copy, entry), ARCHIVE_OK);
    char buffer[256];
    const CopyStatus status = CopyArchiveData(r, EntryWriter{copy}, entry, buffer, sizeof buffer);
    EXPECT_EQ(status, stated == 2000 ? CopyStatus::Ok : CopyStatus::SizeMismatch) << stated;
    // Freeing also closes a writer still open, which can write into out, so out must outlive it.
    archive_write_free(copy);
    archive_read_free(r);
  }
}

}  // namespace
