#include "engine/entry_namer.h"

#include "engine/added_names.h"
#include "engine/entry_names.h"

#include <archive.h>
#include <archive_entry.h>

std::string EntryNamer::Next(archive_entry* entry, bool* decoded) {
  ++headers_;
  std::string name = EntryNameUtf8(entry, decoded);
  if (!name.empty() || !entry) return name;
  name = StoredNameAt(headers_);
  if (!name.empty()) SetEntryPathUtf8(entry, name);
  return name;
}

// Both readers see the same headers in the same order; the second one only
// moves forward, so an archive with many such names is read twice at most.
std::string EntryNamer::StoredNameAt(std::int64_t header) {
  if (stored_failed_ || header <= stored_headers_) return std::string();
  if (!stored_) {
    std::string ignored;
    stored_ = OpenStoredNameReader(in_, password_, ignored);
    if (!stored_) {
      stored_failed_ = true;
      return std::string();
    }
  }
  archive_entry* entry = nullptr;
  while (stored_headers_ < header) {
    const int r = archive_read_next_header(stored_.get(), &entry);
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      stored_failed_ = true;
      stored_.Reset();
      return std::string();
    }
    ++stored_headers_;
  }
  return EntryNameUtf8(entry);
}
