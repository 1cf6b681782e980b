#include "engine/list_test.h"

#include "catalogue/translator.h"
#include "engine/command_line.h"
#include "engine/entry_namer.h"
#include "engine/entry_names.h"
#include "engine/events.h"
#include "engine/open_archive.h"
#include "engine/readers/content_tests.h"
#include "engine/zip_central_directory.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr std::size_t kTestBufferSize = 262144;

std::string LibraryError(archive* reader) {
  const char* text = archive_error_string(reader);
  return (text && *text) ? std::string(text) : std::string(TranslateUtf8("아카이브 손상"));
}

// The ZIP central directory of the archive, read at most once per listing:
// it answers the name charset before the walk and gives the compressed
// sizes after it.
class DirectoryOnce {
 public:
  explicit DirectoryOnce(const std::string& in) : in_(in) {}
  const std::vector<CdRecord>* Get() {
    if (!tried_) {
      tried_ = true;
      ok_ = ReadZipFileDirectory(in_, records_);
    }
    return ok_ ? &records_ : nullptr;
  }

 private:
  const std::string& in_;
  bool tried_ = false, ok_ = false;
  std::vector<CdRecord> records_;
};

// Compressed sizes paired with the entries the library listed; empty when
// anything does not line up.
std::vector<std::int64_t> ZipCompressedSizes(DirectoryOnce& directory, const std::vector<ListedEntry>& entries) {
  std::vector<std::int64_t> sizes;
  const std::vector<CdRecord>* found = directory.Get();
  if (!found) return sizes;
  std::vector<CdRecord> skewed;
  // Test hook: makes the pairing fail, so the listing goes without csize.
  if (std::getenv("QB_ARC_TEST_CDSKEW") && !found->empty()) {
    skewed = *found;
    skewed.back().uncompressed ^= 1;
    found = &skewed;
  }
  if (!PairCentralDirectory(*found, entries, sizes)) sizes.clear();
  return sizes;
}

enum class Walk { kEnd, kFailed, kBadName };

// One pass over the headers. With stop_at_bad_name the pass ends as soon as
// a name shows the archive is in the legacy Korean code page, which is the
// same judgement DetectNameCharset makes with a pass of its own.
Walk ReadListing(archive* reader, const std::string& in, const std::string& password, const char* charset,
                 bool stop_at_bad_name, std::vector<ListedEntry>& entries) {
  archive_entry* entry = nullptr;
  EntryNamer namer(in, password, charset);
  for (;;) {
    int r = archive_read_next_header(reader, &entry);
    if (r == ARCHIVE_EOF) return Walk::kEnd;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return Walk::kFailed;
    NameRawEntry(reader, entry, in);
    ListedEntry listed;
    bool decoded = false;
    if (stop_at_bad_name) {
      listed.name = EntryNameUtf8(entry, &decoded);
      if (r == ARCHIVE_WARN || !decoded) return Walk::kBadName;
    } else {
      listed.name = namer.Next(entry);
    }
    listed.size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
    listed.mtime = archive_entry_mtime_is_set(entry) ? archive_entry_mtime(entry) : 0;
    listed.symlink = archive_entry_filetype(entry) == AE_IFLNK;
    entries.push_back(std::move(listed));
    // Skipping is where a listing meets data cut short; the next header read
    // would not report it again.
    if (archive_read_data_skip(reader) < ARCHIVE_WARN) return Walk::kFailed;
  }
}

struct AlignedFree {
  void operator()(unsigned char* p) const { ::operator delete[](p, std::align_val_t(32)); }
};

}  // namespace

int ListArchive(const std::string& in, const std::string& password) {
  if (in.empty()) return EmitError(TranslateUtf8("list: --in 이 필요합니다."));
  // A readable ZIP central directory tells the name charset at once. For
  // anything else the probe is folded into the walk, since entries are only
  // printed once it is over: an archive whose names are all well-formed is
  // read once, one in the legacy code page again with the charset.
  DirectoryOnce directory(in);
  bool probe = WantsCharsetProbe(in);
  const char* charset = nullptr;
  std::vector<ListedEntry> entries;
  if (probe) {
    if (const std::vector<CdRecord>* records = directory.Get()) {
      probe = false;
      if (ZipNameCharsetOf(*records) == ZipCharsetAnswer::kCp949) charset = "CP949";
      entries.reserve(records->size());
    }
  }
  std::string error;
  ArchiveReader reader = OpenArchiveReader(in, password, error, charset);
  if (!reader) return EmitError(error);
  Walk walk = ReadListing(reader.get(), in, password, charset, probe, entries);
  if (walk == Walk::kBadName) {
    entries.clear();
    reader = OpenArchiveReader(in, password, error, "CP949");
    if (!reader) return EmitError(error);
    walk = ReadListing(reader.get(), in, password, "CP949", false, entries);
  }

  std::vector<std::int64_t> compressed;
  if (walk == Walk::kEnd && (archive_format(reader.get()) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP)
    compressed = ZipCompressedSizes(directory, entries);

  for (std::size_t i = 0; i < entries.size(); ++i)
    EmitEntry(entries[i].name, entries[i].size, i < compressed.size() ? compressed[i] : -1, entries[i].mtime);
  std::fflush(stdout);

  if (walk == Walk::kEnd) {
    reader.Reset();
    return EmitDone();
  }
  std::string message = LibraryError(reader.get());
  reader.Reset();
  return EmitError(message);
}

int TestArchive(const std::string& in, const std::string& password) {
  if (in.empty()) return EmitError(TranslateUtf8("test: --in 이 필요합니다."));
  std::string error;
  const char* charset = DetectNameCharset(in);
  ArchiveReader reader = OpenArchiveReader(in, password, error, charset);
  if (!reader) return EmitError(error);

  std::unique_ptr<unsigned char[], AlignedFree> buffer(
      static_cast<unsigned char*>(::operator new[](kTestBufferSize, std::align_val_t(32))));
  std::memset(buffer.get(), 0, kTestBufferSize);

  archive_entry* entry = nullptr;
  std::int32_t count = 0;
  EntryNamer namer(in, password, charset);
  for (;;) {
    int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      std::string message = LibraryError(reader.get());
      reader.Reset();
      return EmitError(message);
    }
    NameRawEntry(reader.get(), entry, in);
    ++count;
    const std::string name = namer.Next(entry);
    if (ProgressDue(count)) {
      std::int64_t size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
      EmitProgress("test", count, 0, name, size);
    }
    for (;;) {
      la_ssize_t got = archive_read_data(reader.get(), buffer.get(), kTestBufferSize);
      if (got == 0) break;
      if (got < 0) {
        std::string message = LibraryError(reader.get());
        reader.Reset();
        return EmitError(message);
      }
    }
  }
  reader.Reset();
  return EmitDone();
}

int Request::List() {
  if (!In.empty() && IsEggFile(In)) return ListEgg();
  if (!In.empty() && IsAlzFile(In)) return ListAlz();
  return ListArchive(In, Password);
}
int Request::Test() {
  if (!In.empty() && IsEggFile(In)) return TestEgg();
  if (!In.empty() && IsAlzFile(In)) return TestAlz();
  return TestArchive(In, Password);
}
