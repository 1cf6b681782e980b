#include "engine/entry_namer.h"

#include "engine/added_names.h"
#include "engine/entry_names.h"
#include "engine/readers/reader_files.h"

#include <archive.h>
#include <archive_entry.h>

namespace {

// What a lossy decoding leaves behind: "?" (which no Windows file name
// holds) or U+FFFD.
bool MayBeLossy(const std::string& name) {
  return name.find('?') != std::string::npos || name.find("\xEF\xBF\xBD") != std::string::npos;
}

}  // namespace

std::string EntryNamer::Next(archive_entry* entry, bool* decoded) {
  ++headers_;
  std::string name = EntryNameUtf8(entry, decoded);
  if (!entry) return name;
  if (name.empty()) {
    name = StoredAt(headers_).name;
  } else if (charset_ && MayBeLossy(name)) {
    // Bytes that are no UTF-8 and no valid code page 949 were not decoded,
    // whatever the library made of them.
    const Stored stored = StoredAt(headers_);
    std::string strict;
    if (stored.bytes.empty() || IsWellFormedUtf8(stored.bytes) || Cp949ToUtf8(stored.bytes, strict)) return name;
    name = stored.name;
    if (decoded) *decoded = false;
  } else {
    return name;
  }
  if (!name.empty()) SetEntryPathUtf8(entry, name);
  return name;
}

// Both readers see the same headers in the same order; the second one only
// moves forward, so an archive with many such names is read twice at most.
EntryNamer::Stored EntryNamer::StoredAt(std::int64_t header) {
  if (stored_failed_ || header <= stored_headers_) return {};
  if (!stored_) {
    std::string ignored;
    stored_ = OpenArchiveReader(in_, password_, ignored, nullptr);
    if (!stored_) {
      stored_failed_ = true;
      return {};
    }
  }
  archive_entry* entry = nullptr;
  while (stored_headers_ < header) {
    const int r = archive_read_next_header(stored_.get(), &entry);
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      stored_failed_ = true;
      stored_.Reset();
      return {};
    }
    ++stored_headers_;
  }
  const char* bytes = archive_entry_pathname(entry);
  return {bytes ? std::string(bytes) : std::string(), EntryNameUtf8(entry)};
}
