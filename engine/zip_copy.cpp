#include "engine/zip_copy.h"

#include "catalogue/translator.h"
#include "engine/little_endian.h"
#include "engine/os/input_file.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace zipformat;
constexpr std::uint16_t kZip64Id = 0x0001;
constexpr std::uint16_t kUnicodePathId = 0x7075;
constexpr std::uint16_t kUtf8Flag = 0x0800;
constexpr std::uint16_t kDescriptorFlag = 0x0008;
// Encrypted data, strong encryption, a masked central directory.
constexpr std::uint16_t kEncryptionFlags = 0x0001 | 0x0040 | 0x2000;

// Methods the read-back can decompress: stored, deflate, bzip2, lzma, zstd,
// xz. The copy never decodes them; the check after it does.
bool KnownMethod(std::uint16_t method) {
  switch (method) {
    case 0: case 8: case 12: case 14: case 93: case 95: return true;
    default: return false;
  }
}

// "Version needed to extract" with ZIP64 records: 4.5. A higher version
// (another method's) stays, and so does the high byte, which some writers
// fill with their host system.
constexpr std::uint16_t kZip64Version = 45;
std::uint16_t WithZip64Version(std::uint16_t version) {
  if ((version & 0xFF) >= kZip64Version) return version;
  return static_cast<std::uint16_t>((version & 0xFF00) | kZip64Version);
}

const unsigned char* Bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

struct ExtraBlock {
  std::uint16_t id;
  std::string data;
};

// Splits extra fields into blocks. A tail shorter than a block header is
// padding some writers leave (alignment); it is kept in `tail`. False when a
// block runs past the end.
bool SplitExtra(const unsigned char* extra, std::size_t length, std::vector<ExtraBlock>& blocks, std::string& tail) {
  blocks.clear();
  std::size_t at = 0;
  while (at + 4 <= length) {
    const std::uint16_t id = Le16(extra + at);
    const std::size_t size = Le16(extra + at + 2);
    if (at + 4 + size > length) return false;
    blocks.push_back({id, std::string(reinterpret_cast<const char*>(extra + at + 4), size)});
    at += 4 + size;
  }
  tail.assign(reinterpret_cast<const char*>(extra + at), length - at);
  return true;
}

std::string JoinExtra(const std::vector<ExtraBlock>& blocks, const std::string& tail) {
  std::string out;
  for (const ExtraBlock& block : blocks) {
    PutLe16(out, block.id);
    PutLe16(out, static_cast<std::uint16_t>(block.data.size()));
    out += block.data;
  }
  return out + tail;
}

// The values of a ZIP64 block, each present when its 32-bit field (16-bit
// for the disk) holds the all-ones mark.
struct Zip64Values {
  bool has_uncompressed = false, has_compressed = false, has_offset = false, has_disk = false;
  std::uint64_t uncompressed = 0, compressed = 0, offset = 0;
  std::uint32_t disk = 0;
};

bool ReadZip64(const std::vector<ExtraBlock>& blocks, Zip64Values& v) {
  for (const ExtraBlock& block : blocks) {
    if (block.id != kZip64Id) continue;
    const unsigned char* p = Bytes(block.data);
    std::size_t used = 0;
    auto take = [&](bool want, std::uint64_t& field) {
      if (!want) return true;
      if (used + 8 > block.data.size()) return false;
      field = Le64(p + used);
      used += 8;
      return true;
    };
    if (!take(v.has_uncompressed, v.uncompressed) || !take(v.has_compressed, v.compressed) ||
        !take(v.has_offset, v.offset))
      return false;
    if (v.has_disk) {
      if (used + 4 > block.data.size()) return false;
      v.disk = Le32(p + used);
    }
    return true;
  }
  return !v.has_uncompressed && !v.has_compressed && !v.has_offset && !v.has_disk;
}

std::vector<ExtraBlock> WithoutUnicodePath(std::vector<ExtraBlock> blocks) {
  blocks.erase(std::remove_if(blocks.begin(), blocks.end(), [](const ExtraBlock& b) { return b.id == kUnicodePathId; }),
               blocks.end());
  return blocks;
}

// Length of the data descriptor that follows an entry's data: with or
// without its signature, with 4- or 8-byte sizes; the form whose values are
// the central record's. 0 when none matches. Two forms can both match (an
// empty entry's 8-byte sizes read as 4-byte ones followed by zeros), so the
// one that ends where the next record starts wins, then the one the local
// header announces: readers take 8-byte sizes after a local ZIP64 block.
std::size_t DescriptorLength(const unsigned char* p, std::size_t have, std::uint64_t room, bool zip64_sizes,
                             std::uint32_t crc, std::uint64_t compressed, std::uint64_t uncompressed) {
  const bool small = compressed < kUnset32 && uncompressed < kUnset32;
  auto matches = [&](std::size_t skip, std::size_t sizes) {
    if (have < skip + 4 + 2 * sizes) return false;
    if (skip == 4 && Le32(p) != kDescriptorSignature) return false;
    const unsigned char* d = p + skip;
    if (Le32(d) != crc) return false;
    if (sizes == 4) return small && Le32(d + 4) == compressed && Le32(d + 8) == uncompressed;
    return Le64(d + 4) == compressed && Le64(d + 12) == uncompressed;
  };
  const std::size_t wide = zip64_sizes ? 8 : 4, narrow = zip64_sizes ? 4 : 8;
  const std::size_t forms[][2] = {{4, wide}, {4, narrow}, {0, wide}, {0, narrow}};
  std::size_t first = 0;
  for (const auto& form : forms) {
    if (!matches(form[0], form[1])) continue;
    const std::size_t length = form[0] + 4 + 2 * form[1];
    if (length == room) return length;
    if (first == 0) first = length;
  }
  return first;
}

// One central record, checked and resolved.
bool ReadCentralRecord(const unsigned char* r, std::size_t left, ZipStoredEntry& entry, std::uint32_t& crc,
                       std::uint64_t& compressed, std::uint16_t& method, std::size_t& length) {
  if (left < kCentralSize || Le32(r) != kCentralSignature) return false;
  const std::size_t name_length = Le16(r + 28), extra_length = Le16(r + 30), comment_length = Le16(r + 32);
  if (left - kCentralSize < name_length + extra_length + comment_length) return false;
  const std::uint16_t flags = Le16(r + 8);
  method = Le16(r + 10);
  if ((flags & kEncryptionFlags) != 0 || !KnownMethod(method)) return false;
  std::vector<ExtraBlock> blocks;
  std::string tail;
  if (!SplitExtra(r + kCentralSize + name_length, extra_length, blocks, tail)) return false;
  Zip64Values v;
  v.has_compressed = Le32(r + 20) == kUnset32;
  v.has_uncompressed = Le32(r + 24) == kUnset32;
  v.has_offset = Le32(r + 42) == kUnset32;
  v.has_disk = Le16(r + 34) == 0xFFFF;
  if (!ReadZip64(blocks, v)) return false;
  if ((v.has_disk ? v.disk : Le16(r + 34)) != 0) return false;
  crc = Le32(r + 16);
  compressed = v.has_compressed ? v.compressed : Le32(r + 20);
  entry.uncompressed = v.has_uncompressed ? v.uncompressed : Le32(r + 24);
  entry.local_offset = v.has_offset ? v.offset : Le32(r + 42);
  entry.utf8 = (flags & kUtf8Flag) != 0;
  entry.name.assign(reinterpret_cast<const char*>(r + kCentralSize), name_length);
  length = kCentralSize + name_length + extra_length + comment_length;
  entry.central.assign(reinterpret_cast<const char*>(r), length);
  return true;
}

// Reads the local header of a central record and checks the two agree; sets
// the record's length up to the next one's start (`limit`).
bool ReadLocalRecord(InputFile& file, ZipStoredEntry& entry, std::uint32_t crc, std::uint64_t compressed,
                     std::uint16_t method, std::uint64_t limit) {
  unsigned char fixed[kLocalSize];
  if (entry.local_offset > limit || limit - entry.local_offset < kLocalSize) return false;
  if (ReadAt(&file, entry.local_offset, fixed, kLocalSize) != kLocalSize || Le32(fixed) != kLocalSignature) return false;
  const std::uint16_t flags = Le16(fixed + 6);
  if ((flags & kEncryptionFlags) != 0 || Le16(fixed + 8) != method) return false;
  const std::size_t name_length = Le16(fixed + 26), extra_length = Le16(fixed + 28);
  const std::uint64_t header_length = kLocalSize + name_length + extra_length;
  if (limit - entry.local_offset < header_length) return false;
  std::string header(reinterpret_cast<const char*>(fixed), kLocalSize);
  header.resize(header_length);
  if (ReadAt(&file, entry.local_offset + kLocalSize, &header[kLocalSize], header_length - kLocalSize) !=
      header_length - kLocalSize)
    return false;
  if (header.compare(kLocalSize, name_length, entry.name) != 0 || name_length != entry.name.size()) return false;
  std::vector<ExtraBlock> blocks;
  std::string tail;
  if (!SplitExtra(Bytes(header) + kLocalSize + name_length, extra_length, blocks, tail)) return false;
  if ((flags & kDescriptorFlag) == 0) {
    Zip64Values v;
    v.has_compressed = Le32(fixed + 18) == kUnset32;
    v.has_uncompressed = Le32(fixed + 22) == kUnset32;
    if (!ReadZip64(blocks, v)) return false;
    const std::uint64_t local_compressed = v.has_compressed ? v.compressed : Le32(fixed + 18);
    const std::uint64_t local_uncompressed = v.has_uncompressed ? v.uncompressed : Le32(fixed + 22);
    if (Le32(fixed + 14) != crc || local_compressed != compressed || local_uncompressed != entry.uncompressed)
      return false;
  }
  const std::uint64_t data_end = entry.local_offset + header_length;
  if (limit - data_end < compressed) return false;
  std::uint64_t length = header_length + compressed;
  if ((flags & kDescriptorFlag) != 0) {
    unsigned char descriptor[24];
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof descriptor, limit - data_end - compressed));
    const std::size_t have = ReadAt(&file, data_end + compressed, descriptor, want);
    const bool zip64_sizes =
        std::any_of(blocks.begin(), blocks.end(), [](const ExtraBlock& b) { return b.id == kZip64Id; });
    const std::size_t extra =
        DescriptorLength(descriptor, have, limit - data_end - compressed, zip64_sizes, crc, compressed, entry.uncompressed);
    if (extra == 0) return false;
    length += extra;
  }
  entry.record_length = length;
  entry.local_header = std::move(header);
  return true;
}

}  // namespace

bool ReadZipLayout(InputFile& file, std::uint64_t file_size, ZipLayout& layout) {
  layout = ZipLayout();
  ZipEnd& end = layout.end;
  if (!FindZipEnd(file, file_size, end)) return false;
  // Extensible data in a ZIP64 end record is not carried over: leave such an
  // archive to the library.
  if (end.zip64 && (end.zip64_record_size != 44 || !end.zip64_disks_zero)) return false;
  const std::uint64_t directory_limit = end.zip64 ? end.zip64_end_at : end.end_at;
  if (end.offset > directory_limit || end.size > directory_limit - end.offset) return false;
  if (end.size > kMaxCentralDirectoryBytes || end.count > end.size / kCentralSize) return false;
  std::string directory(static_cast<std::size_t>(end.size), '\0');
  if (ReadAt(&file, end.offset, directory.data(), directory.size()) != directory.size()) return false;

  struct Pending {
    std::uint32_t crc;
    std::uint64_t compressed;
    std::uint16_t method;
  };
  std::vector<Pending> facts;
  layout.entries.reserve(static_cast<std::size_t>(end.count));
  facts.reserve(static_cast<std::size_t>(end.count));
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < end.count; ++i) {
    ZipStoredEntry entry;
    Pending pending{};
    std::size_t length = 0;
    if (!ReadCentralRecord(Bytes(directory) + at, directory.size() - at, entry, pending.crc, pending.compressed,
                           pending.method, length))
      return false;
    at += length;
    layout.entries.push_back(std::move(entry));
    facts.push_back(pending);
  }
  if (at != directory.size()) return false;
  for (ZipStoredEntry& entry : layout.entries) {
    if (entry.local_offset > file_size - end.shift) return false;
    entry.local_offset += end.shift;
  }

  // The library reads entries in local-offset order; so does the copy.
  std::vector<std::size_t> order(layout.entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    return layout.entries[x].local_offset < layout.entries[y].local_offset;
  });
  std::vector<ZipStoredEntry> sorted;
  sorted.reserve(order.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::size_t i = order[k];
    const std::uint64_t limit = k + 1 < order.size() ? layout.entries[order[k + 1]].local_offset : end.offset;
    // Two records at one offset, or one inside another, are not copied.
    if (k + 1 < order.size() && limit == layout.entries[i].local_offset) return false;
    if (!ReadLocalRecord(file, layout.entries[i], facts[i].crc, facts[i].compressed, facts[i].method, limit))
      return false;
    sorted.push_back(std::move(layout.entries[i]));
  }
  layout.entries = std::move(sorted);
  layout.leading = layout.entries.empty() ? end.offset : layout.entries.front().local_offset;
  return true;
}

bool LayoutMatchesEntries(const ZipLayout& layout, const std::vector<ListedEntry>& entries) {
  std::vector<CdRecord> records;
  records.reserve(layout.entries.size());
  for (const ZipStoredEntry& stored : layout.entries) {
    CdRecord record;
    record.name = stored.name;
    record.utf8 = stored.utf8;
    record.uncompressed = stored.uncompressed;
    records.push_back(std::move(record));
  }
  std::vector<std::int64_t> ignored;
  return PairCentralDirectory(records, entries, ignored);
}

std::string RenamedLocalHeader(const ZipStoredEntry& entry, const std::string& new_name) {
  const unsigned char* h = Bytes(entry.local_header);
  const std::size_t name_length = Le16(h + 26), extra_length = Le16(h + 28);
  std::vector<ExtraBlock> blocks;
  std::string tail;
  if (!SplitExtra(h + kLocalSize + name_length, extra_length, blocks, tail)) return {};
  const std::string extra = JoinExtra(WithoutUnicodePath(std::move(blocks)), tail);
  if (new_name.size() > 0xFFFF) return {};
  std::string out = entry.local_header.substr(0, kLocalSize);
  SetLe16(out, 6, static_cast<std::uint16_t>(Le16(h + 6) | kUtf8Flag));
  SetLe16(out, 26, static_cast<std::uint16_t>(new_name.size()));
  SetLe16(out, 28, static_cast<std::uint16_t>(extra.size()));
  return out + new_name + extra;
}

std::string MovedCentralRecord(const ZipStoredEntry& entry, const std::string& new_name, std::uint64_t offset) {
  const unsigned char* r = Bytes(entry.central);
  const std::size_t name_length = Le16(r + 28), extra_length = Le16(r + 30), comment_length = Le16(r + 32);
  std::vector<ExtraBlock> blocks;
  std::string tail;
  if (!SplitExtra(r + kCentralSize + name_length, extra_length, blocks, tail)) return {};
  if (!new_name.empty()) blocks = WithoutUnicodePath(std::move(blocks));

  Zip64Values v;
  v.has_compressed = Le32(r + 20) == kUnset32;
  v.has_uncompressed = Le32(r + 24) == kUnset32;
  v.has_offset = Le32(r + 42) == kUnset32;
  v.has_disk = Le16(r + 34) == 0xFFFF;
  if (!ReadZip64(blocks, v)) return {};
  // An offset held in the ZIP64 block stays there; one too large for its
  // field moves there.
  const bool offset64 = v.has_offset || offset >= kUnset32;
  if (offset64 != v.has_offset) {
    std::string data;
    if (v.has_uncompressed) PutLe64(data, v.uncompressed);
    if (v.has_compressed) PutLe64(data, v.compressed);
    PutLe64(data, offset);
    if (v.has_disk) PutLe32(data, v.disk);
    auto zip64 = std::find_if(blocks.begin(), blocks.end(), [](const ExtraBlock& b) { return b.id == kZip64Id; });
    if (zip64 == blocks.end()) blocks.insert(blocks.begin(), ExtraBlock{kZip64Id, data});
    else zip64->data = data;
  } else if (offset64) {
    for (ExtraBlock& block : blocks) {
      if (block.id != kZip64Id) continue;
      const std::size_t at = (v.has_uncompressed ? 8 : 0) + (v.has_compressed ? 8 : 0);
      std::string value;
      PutLe64(value, offset);
      block.data.replace(at, 8, value);
      break;
    }
  }
  const std::string extra = JoinExtra(blocks, tail);
  const std::string& name = new_name.empty() ? entry.name : new_name;
  if (extra.size() > 0xFFFF || name.size() > 0xFFFF) return {};

  std::string out = entry.central.substr(0, kCentralSize);
  if (!new_name.empty()) SetLe16(out, 8, static_cast<std::uint16_t>(Le16(r + 8) | kUtf8Flag));
  SetLe16(out, 28, static_cast<std::uint16_t>(name.size()));
  SetLe16(out, 30, static_cast<std::uint16_t>(extra.size()));
  SetLe32(out, 42, offset64 ? kUnset32 : static_cast<std::uint32_t>(offset));
  // A reader older than ZIP64 must not take the record for one it can read.
  if (offset64 && !v.has_offset) SetLe16(out, 6, WithZip64Version(Le16(r + 6)));
  return out + name + extra + entry.central.substr(kCentralSize + name_length + extra_length, comment_length);
}

std::string ZipEndRecords(std::uint64_t count, std::uint64_t size, std::uint64_t offset, const ZipEnd& source,
                          bool zip64) {
  std::string out;
  if (zip64) {
    const std::uint64_t zip64_end_at = offset + size;
    PutLe32(out, kZip64EndSignature);
    PutLe64(out, 44);
    PutLe16(out, source.zip64 ? source.zip64_made_by : kZip64Version);
    PutLe16(out, WithZip64Version(source.zip64 ? source.zip64_needed : kZip64Version));
    PutLe32(out, 0);
    PutLe32(out, 0);
    PutLe64(out, count);
    PutLe64(out, count);
    PutLe64(out, size);
    PutLe64(out, offset);
    PutLe32(out, kZip64LocatorSignature);
    PutLe32(out, 0);
    PutLe64(out, zip64_end_at);
    PutLe32(out, 1);
  }
  const std::uint16_t count16 = count >= 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(count);
  PutLe32(out, kEndSignature);
  PutLe16(out, 0);
  PutLe16(out, 0);
  PutLe16(out, count16);
  PutLe16(out, count16);
  PutLe32(out, size >= kUnset32 ? kUnset32 : static_cast<std::uint32_t>(size));
  PutLe32(out, offset >= kUnset32 ? kUnset32 : static_cast<std::uint32_t>(offset));
  PutLe16(out, static_cast<std::uint16_t>(source.comment.size()));
  return out + source.comment;
}

bool ZipCopier::Open(os::OutputFile& file, const std::string& path, std::string& message) {
  return out_.Open(file, path, message);
}

bool ZipCopier::Continue(os::OutputFile& file, const std::string& path, const ZipLayout& written,
                         std::string& message) {
  // The written entries' offsets are stated as the source states its own.
  if (!out_.OpenAt(file, path, written.end.offset, message)) return false;
  shift_ = layout_.end.shift;
  for (const ZipStoredEntry& entry : written.entries) {
    const std::string record = MovedCentralRecord(entry, "", entry.local_offset - shift_);
    if (record.empty()) {
      message = FormatTranslatedUtf8("헤더 쓰기: %s", "");
      return false;
    }
    central_ += record;
  }
  count_ = written.entries.size();
  return true;
}

bool ZipCopier::Copy(std::size_t index, const std::string& new_name, char* buffer, std::size_t buffer_size,
                     std::string& message) {
  const ZipStoredEntry& entry = layout_.entries[index];
  // The leading data (a self-extracting stub) stays in front of the entries,
  // with the offsets counting it or not as the source's did. With no entry
  // left there is nothing for it to unpack, and readers take an empty
  // archive behind a stub for a broken one.
  if (out_.Written() == 0) {
    if (!out_.CopyFrom(source_, 0, layout_.leading, buffer, buffer_size, message)) return false;
    shift_ = layout_.end.shift;
  }
  const std::uint64_t offset = out_.Written() - shift_;
  const std::string header = new_name.empty() ? entry.local_header : RenamedLocalHeader(entry, new_name);
  const std::string record = MovedCentralRecord(entry, new_name, offset);
  if (header.empty() || record.empty()) {
    message = FormatTranslatedUtf8("헤더 쓰기: %s", "");
    return false;
  }
  if (!out_.Put(header.data(), header.size(), message)) return false;
  if (!out_.CopyFrom(source_, entry.local_offset + entry.local_header.size(),
                     entry.record_length - entry.local_header.size(), buffer, buffer_size, message))
    return false;
  central_ += record;
  ++count_;
  return true;
}

bool ZipCopier::Finish(std::string& message) {
  const std::uint64_t offset = out_.Written() - shift_;
  const std::uint64_t size = central_.size();
  const bool zip64 = layout_.end.zip64 || count_ >= 0xFFFF || size >= kUnset32 || offset >= kUnset32;
  const std::string end = ZipEndRecords(count_, size, offset, layout_.end, zip64);
  for (std::size_t at = 0; at < central_.size(); at += 256 * 1024)
    if (!out_.Put(central_.data() + at, std::min<std::size_t>(256 * 1024, central_.size() - at), message)) return false;
  if (!out_.Put(end.data(), end.size(), message)) return false;
  return out_.Close(message);
}
