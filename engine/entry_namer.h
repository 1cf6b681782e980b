// Names every entry of one archive as a reading subcommand walks its
// headers, so that no entry whose stored name is not empty goes nameless or
// shares a name with another entry by a lossy decoding.
//
// A charset the reader applies (CP949, chosen for a legacy Korean archive)
// makes the library drop a name that does not decode in it (natively), or
// decode it with "?" for what it cannot read (Windows). Such a name is read
// back from the archive through a second reader that applies no charset,
// opened only when the first such entry comes, and taken by the fixed
// fallback (Utf8OrLatin1): the same text in list, test, extract, delete,
// rename and add, on both builds.
#pragma once

#include "engine/open_archive.h"

#include <cstdint>
#include <string>

struct archive_entry;

class EntryNamer {
 public:
  // `in`, `password` and `charset` (null or empty: none) as the main reader
  // was opened with.
  EntryNamer(std::string in, std::string password, const char* charset = nullptr)
      : in_(std::move(in)), password_(std::move(password)), charset_(charset && *charset) {}

  // The name of the next header of the walk (call once per header read, in
  // order, after NameRawEntry). A name taken from the stored bytes is also
  // set on the entry, so whatever the caller writes or compares carries it.
  // `decoded` as for EntryNameUtf8: false when the name needed the fallback.
  std::string Next(archive_entry* entry, bool* decoded = nullptr);

 private:
  struct Stored {
    std::string bytes;  // the library's narrow name: the stored bytes where it kept them
    std::string name;   // EntryNameUtf8 of the entry as the second reader reads it
  };
  // Header number `header` (counted from 1) as the second reader gives it;
  // empty texts when it gives none.
  Stored StoredAt(std::int64_t header);

  std::string in_, password_;
  bool charset_ = false;
  std::int64_t headers_ = 0;
  ArchiveReader stored_;
  std::int64_t stored_headers_ = 0;
  bool stored_failed_ = false;
};
