#include "engine/zip_central_directory.h"

#include "engine/little_endian.h"
#include "engine/os/input_file.h"
#include "engine/stored_names.h"

#include <algorithm>
#include <cstdio>

namespace {

using namespace zipformat;
constexpr std::uint32_t kRecordSignature = kCentralSignature;
constexpr std::size_t kLongestComment = 65535;
constexpr std::size_t kRecordSize = kCentralSize;

// Takes the 8-byte values of the fields that were 0xFFFFFFFF from the ZIP64
// extra block (id 1), in the order uncompressed, compressed, offset.
bool ApplyZip64Extra(const unsigned char* extra, std::size_t length, CdRecord& record, bool want_uncompressed,
                     bool want_compressed, bool want_offset) {
  std::size_t at = 0;
  while (at + 4 <= length) {
    std::uint16_t id = Le16(extra + at);
    std::size_t size = Le16(extra + at + 2);
    if (at + 4 + size > length) return false;
    if (id == 1) {
      const unsigned char* data = extra + at + 4;
      std::size_t used = 0;
      auto take = [&](std::uint64_t& field) {
        if (used + 8 > size) return false;
        field = Le64(data + used);
        used += 8;
        return true;
      };
      if (want_uncompressed && !take(record.uncompressed)) return false;
      if (want_compressed && !take(record.compressed)) return false;
      if (want_offset && !take(record.local_offset)) return false;
      return true;
    }
    at += 4 + size;
  }
  return false;
}

}  // namespace

std::size_t ReadAt(InputFile* file, std::uint64_t offset, void* buffer, std::size_t count) {
  if (!file || !file->IsOpen() || offset > static_cast<std::uint64_t>(INT64_MAX)) return 0;
  if (file->Seek(static_cast<std::int64_t>(offset), SEEK_SET) < 0) return 0;
  std::size_t have = 0;
  unsigned char* out = static_cast<unsigned char*>(buffer);
  while (have < count) {
    std::int64_t got = file->Read(out + have, count - have);
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
  }
  return have;
}

namespace {

// What the end record at `end_at` (and a ZIP64 one before it) says, its
// comment ending `after` bytes before the end of the file. False when the
// record does not hold (a spanned archive, a ZIP64 locator whose record
// cannot be read).
bool ReadEndAt(InputFile& file, std::uint64_t a, std::uint64_t end_at, ZipEnd& found_end) {
  unsigned char end[kEndSize];
  if (end_at > a || a - end_at < kEndSize || ReadAt(&file, end_at, end, kEndSize) != kEndSize ||
      Le32(end) != kEndSignature)
    return false;
  if (Le16(end + 4) != 0 || Le16(end + 6) != 0) return false;  // spanned archives are not read
  const std::size_t comment_length = Le16(end + 20);
  if (a - end_at - kEndSize < comment_length) return false;

  ZipEnd result;
  result.end_at = end_at;
  result.comment.resize(comment_length);
  if (ReadAt(&file, end_at + kEndSize, result.comment.data(), comment_length) != comment_length) return false;
  result.after = a - end_at - kEndSize - comment_length;
  result.count = Le16(end + 10);
  result.size = Le32(end + 12);
  result.offset = Le32(end + 16);
  // A ZIP64 end record counts when the end record points at it, and is kept
  // in mind when present at all: a copy of the archive keeps it. It stands
  // where the locator says, or right before the locator when data joined in
  // front of the archive is not counted.
  bool locator_seen = false;
  if (result.end_at >= 20) {
    unsigned char locator[20];
    if (ReadAt(&file, result.end_at - 20, locator, sizeof locator) != sizeof locator) return false;
    locator_seen = Le32(locator) == kZip64LocatorSignature;
    unsigned char record[56];
    const auto record_at = [&](std::uint64_t at) {
      return at <= a && a - at >= 56 && ReadAt(&file, at, record, sizeof record) == sizeof record &&
             Le32(record) == kZip64EndSignature;
    };
    const bool one_disk = locator_seen && Le32(locator + 4) == 0;
    const std::uint64_t stated = Le64(locator + 8);
    std::uint64_t zip64_end = stated;
    bool found64 = one_disk && record_at(stated);
    if (one_disk && !found64 && result.end_at >= 76 && result.end_at - 76 > stated && record_at(result.end_at - 76) &&
        Le64(record + 4) == 44) {
      zip64_end = result.end_at - 76;
      found64 = true;
    }
    if (found64) {
      result.zip64 = true;
      result.zip64_end_at = zip64_end;
      result.zip64_record_size = Le64(record + 4);
      result.zip64_made_by = Le16(record + 12);
      result.zip64_needed = Le16(record + 14);
      result.zip64_disks_zero = Le32(record + 16) == 0 && Le32(record + 20) == 0;
      if (result.count == 0xFFFF || result.size == kUnset32 || result.offset == kUnset32) {
        result.count = Le64(record + 32);
        result.size = Le64(record + 40);
        result.offset = Le64(record + 48);
      }
    }
  }
  // With no ZIP64 records at all, an all-ones field is the value itself:
  // writers store exactly 65,535 entries that way (a wrong value fails the
  // directory checks that follow). A locator whose record cannot be read
  // leaves the archive unread.
  const bool marked = result.count == 0xFFFF || result.size == kUnset32 || result.offset == kUnset32;
  if (!result.zip64 && marked && locator_seen) return false;
  // The directory ends where the end records begin. Found there, further on
  // than stated, it tells how far data in front shifts every record (as
  // readers find such an archive); anywhere else, it is taken as stated.
  const std::uint64_t limit = result.zip64 ? result.zip64_end_at : result.end_at;
  if (result.size <= limit && limit - result.size > result.offset) {
    const std::uint64_t real = limit - result.size;
    unsigned char signature[4];
    if (result.size == 0 || (ReadAt(&file, real, signature, 4) == 4 && Le32(signature) == kCentralSignature)) {
      result.shift = real - result.offset;
      result.offset = real;
    }
  }
  found_end = std::move(result);
  return true;
}

// Whether the central directory `end` names ends where the end records
// begin and opens with a central record (or is empty): the test of an end
// record that data added after the archive follows.
bool DirectoryStandsBeforeEnd(InputFile& file, const ZipEnd& end) {
  const std::uint64_t limit = end.zip64 ? end.zip64_end_at : end.end_at;
  if (end.offset > limit || limit - end.offset != end.size) return false;
  unsigned char signature[4];
  return end.count == 0 ? end.size == 0
                        : ReadAt(&file, end.offset, signature, 4) == 4 && Le32(signature) == kCentralSignature;
}

}  // namespace

bool FindZipEnd(InputFile& file, std::uint64_t a, ZipEnd& found_end) {
  found_end = ZipEnd();
  if (a < kEndSize) return false;
  // The end record stands in the last bytes, its comment (up to 65,535
  // bytes) ending the file; or, data having been added after the archive,
  // the last one whose directory stands right before it.
  const std::size_t b = static_cast<std::size_t>(std::min<std::uint64_t>(a, kEndSize + kLongestComment));
  std::vector<unsigned char> tail(b);
  if (ReadAt(&file, a - b, tail.data(), b) != b) return false;
  for (std::size_t pos = b - kEndSize + 1; pos-- > 0;)
    if (Le32(&tail[pos]) == kEndSignature && pos + kEndSize + Le16(&tail[pos + 20]) == b)
      return ReadEndAt(file, a, (a - b) + pos, found_end);
  for (std::size_t pos = b - kEndSize + 1; pos-- > 0;) {
    ZipEnd end;
    if (Le32(&tail[pos]) == kEndSignature && ReadEndAt(file, a, (a - b) + pos, end) &&
        DirectoryStandsBeforeEnd(file, end)) {
      found_end = std::move(end);
      return true;
    }
  }
  return false;
}

bool FindZipEndAnywhere(InputFile& file, std::uint64_t a, ZipEnd& found_end) {
  if (FindZipEnd(file, a, found_end)) return true;
  // Backwards through the whole file, a window at a time; a window keeps
  // the first bytes of the one after it, so no signature is cut in two.
  constexpr std::size_t kWindow = 1 << 20;
  std::vector<unsigned char> window(kWindow + 3);
  for (std::uint64_t stop = a; stop >= kEndSize;) {
    const std::uint64_t start = stop > kWindow ? stop - kWindow : 0;
    const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(a, stop + 3) - start);
    if (ReadAt(&file, start, window.data(), length) != length) return false;
    for (std::size_t pos = length - 3; pos-- > 0;) {
      if (Le32(&window[pos]) != kEndSignature) continue;
      ZipEnd end;
      if (ReadEndAt(file, a, start + pos, end) && DirectoryStandsBeforeEnd(file, end)) {
        found_end = std::move(end);
        return true;
      }
    }
    if (start == 0) break;
    stop = start;
  }
  return false;
}

bool ReadZipCentralDirectory(InputFile& file, std::uint64_t a, std::vector<CdRecord>& records,
                             std::uint64_t max_directory_bytes) {
  records.clear();
  ZipEnd end;
  if (!FindZipEnd(file, a, end)) return false;
  const std::uint64_t count = end.count, size = end.size, offset = end.offset;
  if (offset > a || size > a - offset || count > size / kRecordSize) return false;
  // The file's size is no bound worth trusting for memory: a crafted or
  // enormous archive would have us allocate whatever it claims.
  if (size > max_directory_bytes) return false;

  std::vector<unsigned char> directory(static_cast<std::size_t>(size));
  if (ReadAt(&file, offset, directory.data(), directory.size()) != directory.size()) return false;

  records.reserve(static_cast<std::size_t>(count));
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (directory.size() - at < kRecordSize) return false;
    const unsigned char* r = &directory[at];
    if (Le32(r) != kRecordSignature) return false;
    const std::size_t name_length = Le16(r + 28), extra_length = Le16(r + 30), comment_length = Le16(r + 32);
    if (directory.size() - at - kRecordSize < name_length + extra_length + comment_length) return false;
    CdRecord record;
    record.utf8 = (Le16(r + 8) & 0x0800) != 0;
    record.compressed = Le32(r + 20);
    record.uncompressed = Le32(r + 24);
    record.local_offset = Le32(r + 42);
    record.comment_length = static_cast<std::uint16_t>(comment_length);
    record.method = Le16(r + 10);
    record.name.assign(reinterpret_cast<const char*>(r + kRecordSize), name_length);
    const bool want_uncompressed = record.uncompressed == kUnset32;
    const bool want_compressed = record.compressed == kUnset32;
    const bool want_offset = record.local_offset == kUnset32;
    if ((want_uncompressed || want_compressed || want_offset) &&
        !ApplyZip64Extra(r + kRecordSize + name_length, extra_length, record, want_uncompressed, want_compressed,
                         want_offset))
      return false;
    if (end.shift > 0 && record.local_offset > a - end.shift) return false;
    record.local_offset += end.shift;
    records.push_back(std::move(record));
    at += kRecordSize + name_length + extra_length + comment_length;
  }
  auto by_offset = [](const CdRecord& x, const CdRecord& y) { return x.local_offset < y.local_offset; };
  // Writers almost always store the directory in offset order already.
  if (!std::is_sorted(records.begin(), records.end(), by_offset))
    std::stable_sort(records.begin(), records.end(), by_offset);
  return true;
}

bool PairCentralDirectory(const std::vector<CdRecord>& records, const std::vector<ListedEntry>& entries,
                          std::vector<std::int64_t>& compressed_sizes) {
  compressed_sizes.clear();
  if (records.size() != entries.size()) return false;
  compressed_sizes.reserve(records.size());
  std::vector<StoredListedName> names;
  names.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const CdRecord& record = records[i];
    const ListedEntry& entry = entries[i];
    if (!entry.symlink && record.uncompressed != static_cast<std::uint64_t>(entry.size)) return false;
    bool ascii = std::all_of(record.name.begin(), record.name.end(),
                             [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // A name in a legacy code page has been converted by the library, so only
    // its size can be compared.
    if (record.utf8 || ascii) names.push_back({record.name, entry.name});
    compressed_sizes.push_back(static_cast<std::int64_t>(record.compressed));
  }
  return StoredNamesListAs(names);
}
