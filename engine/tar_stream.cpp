#include "engine/tar_stream.h"

#include "engine/open_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstring>

namespace {

using tarformat::kBlock;

// Extended headers larger than this are not read into memory.
constexpr std::uint64_t kMaxExtendedHeader = 64u << 20;

// The bytes of a tar as a stream, through every filter the engine reads.
class ByteStream {
 public:
  bool Open(const std::string& path) {
    reader_ = ArchiveReader(archive_read_new());
    if (!reader_) return false;
    EnableArchiveReadFilters(reader_.get());
    archive_read_support_format_raw(reader_.get());
    std::string ignored;
    archive_entry* entry = nullptr;
    return OpenArchivePieces(reader_, {path}, ignored) && archive_read_next_header(reader_.get(), &entry) == ARCHIVE_OK;
  }
  bool Read(char* out, std::size_t count) {
    for (std::size_t have = 0; have < count;) {
      const la_ssize_t got = archive_read_data(reader_.get(), out + have, count - have);
      if (got <= 0) return false;
      have += static_cast<std::size_t>(got);
    }
    return true;
  }
  bool Skip(std::uint64_t count) {
    char scratch[64 * 1024];
    while (count > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof scratch));
      if (!Read(scratch, n)) return false;
      count -= n;
    }
    return true;
  }

 private:
  ArchiveReader reader_;
};

std::uint64_t Padded(std::uint64_t size) { return (size + kBlock - 1) / kBlock * kBlock; }

}  // namespace

bool ReadTarStream(const std::string& path, TarStream& out) {
  out = TarStream();
  ByteStream stream;
  if (!stream.Open(path)) return false;
  std::vector<PaxRecord> pending;
  std::string longName, body;
  std::vector<PaxRecord> records;
  for (;;) {
    unsigned char h[kBlock];
    if (!stream.Read(reinterpret_cast<char*>(h), kBlock)) return false;
    if (std::all_of(h, h + kBlock, [](unsigned char c) { return c == 0; })) return true;
    std::uint64_t size = 0;
    if (!ParseTarNumber(h + 124, 12, size)) return false;
    const char type = static_cast<char>(h[156]);
    if (type == 'x' || type == 'g') {
      if (size > kMaxExtendedHeader) return false;
      body.assign(static_cast<std::size_t>(size), '\0');
      if (!stream.Read(body.data(), body.size()) || !stream.Skip(Padded(size) - size)) return false;
      if (!ParsePaxRecords(body, records)) return false;
      std::vector<PaxRecord>& into = type == 'x' ? pending : out.globals;
      into.insert(into.end(), records.begin(), records.end());
      continue;
    }
    if (type == 'L') {
      if (size > kMaxExtendedHeader) return false;
      longName.assign(static_cast<std::size_t>(size), '\0');
      if (!stream.Read(longName.data(), longName.size()) || !stream.Skip(Padded(size) - size)) return false;
      longName.resize(std::min(longName.size(), longName.find('\0')));
      continue;
    }
    if (type == 'K') {
      if (!stream.Skip(Padded(size))) return false;
      continue;
    }
    TarStreamEntry entry;
    entry.name = longName.empty() ? TarHeaderName(h) : longName;
    for (const PaxRecord& record : pending) {
      if (record.key == "path") entry.name = record.value;
      if (record.key == "size" && !record.value.empty() &&
          record.value.find_first_not_of("0123456789") == std::string::npos && record.value.size() < 19)
        size = std::stoull(record.value);
    }
    // Links, devices, folders and FIFOs hold no data.
    if (type != '\0' && std::strchr("123456", type)) size = 0;
    entry.records = std::move(pending);
    out.entries.push_back(std::move(entry));
    pending.clear();
    longName.clear();
    if (!stream.Skip(Padded(size))) return false;
  }
}

