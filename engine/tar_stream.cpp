#include "engine/tar_stream.h"

#include "engine/open_archive.h"
#include "engine/os/input_file.h"
#include "engine/windowed_file.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

using tarformat::kBlock;

// Extended headers larger than this are not read into memory.
constexpr std::uint64_t kMaxExtendedHeader = 64u << 20;

// An old GNU sparse header that flags more of its map has extension blocks
// right after it, each flagging the next one the same way.
constexpr std::size_t kSparseExtendedAt = 482, kExtensionExtendedAt = 504;

// The bytes of a tar as a stream, through every filter the engine reads. A
// tar that is not compressed is read from its file a window at a time,
// where the data between headers is passed over rather than read.
class ByteStream {
 public:
  bool Open(const std::string& path) {
    reader_ = ArchiveReader(archive_read_new());
    if (!reader_) return false;
    EnableArchiveReadFilters(reader_.get());
    archive_read_support_format_raw(reader_.get());
    std::string ignored;
    archive_entry* entry = nullptr;
    if (!OpenArchivePieces(reader_, {path}, ignored) || archive_read_next_header(reader_.get(), &entry) != ARCHIVE_OK)
      return false;
    if (archive_filter_code(reader_.get(), 0) != ARCHIVE_FILTER_NONE) return true;
    reader_.Reset();
    if (!file_.Open(path) || file_.Size() < 0) return false;
    size_ = static_cast<std::uint64_t>(file_.Size());
    windowed_.emplace(file_, size_);
    return true;
  }
  // Reads `count` bytes, fewer only at the end of the stream or on a read
  // error (Failed() tells which).
  std::size_t ReadUpTo(char* out, std::size_t count) {
    std::size_t have = 0;
    while (have < count) {
      const std::size_t got = reader_ ? ReadDecompressed(out + have, count - have) : ReadFromFile(out + have, count - have);
      if (got == 0) break;
      have += got;
      at_ += got;
    }
    return have;
  }
  bool Read(char* out, std::size_t count) { return ReadUpTo(out, count) == count; }
  bool Skip(std::uint64_t count) {
    if (!reader_) {
      if (count > size_ - std::min(at_, size_)) return false;
      at_ += count;
      return true;
    }
    char scratch[64 * 1024];
    while (count > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof scratch));
      if (!Read(scratch, n)) return false;
      count -= n;
    }
    return true;
  }
  // Moves to the end of the stream; false on a read error.
  bool SkipToEnd() {
    if (!reader_) return Skip(size_ - std::min(at_, size_));
    char scratch[64 * 1024];
    while (ReadUpTo(scratch, sizeof scratch) == sizeof scratch) {
    }
    return !failed_;
  }
  std::uint64_t Position() const { return at_; }
  bool Failed() const { return failed_; }

 private:
  std::size_t ReadDecompressed(char* out, std::size_t count) {
    const la_ssize_t got = archive_read_data(reader_.get(), out, count);
    if (got < 0) failed_ = true;
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  }
  std::size_t ReadFromFile(char* out, std::size_t count) {
    const std::size_t got = windowed_->ReadAt(at_, out, count);
    if (got < count && at_ + got < size_) failed_ = true;
    return got;
  }

  ArchiveReader reader_;  // a compressed tar's decompressed bytes
  InputFile file_;        // or, not compressed, the file itself
  std::uint64_t size_ = 0;
  std::optional<WindowedFile> windowed_;
  std::uint64_t at_ = 0;
  bool failed_ = false;
};

std::uint64_t Padded(std::uint64_t size) { return (size + kBlock - 1) / kBlock * kBlock; }

bool IsZero(unsigned char c) { return c == 0; }

// Reads the stream after its end mark to its end: where the first block
// that is not all zeros starts, and how much stands from there on.
TarTail ReadTail(ByteStream& stream) {
  TarTail tail;
  std::vector<unsigned char> chunk(64 * 1024);
  for (;;) {
    const std::uint64_t at = stream.Position();
    const std::size_t got = stream.ReadUpTo(reinterpret_cast<char*>(chunk.data()), chunk.size());
    if (stream.Failed()) return tail;
    const auto nonZero = std::find_if_not(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got), IsZero);
    if (nonZero != chunk.begin() + static_cast<std::ptrdiff_t>(got)) {
      const std::size_t block = static_cast<std::size_t>(nonZero - chunk.begin()) / kBlock * kBlock;
      tail.tarHeader = got - block >= kBlock && TarChecksumMatches(chunk.data() + block);
      if (!stream.SkipToEnd()) return tail;
      tail.length = stream.Position() - (at + block);
      tail.known = true;
      return tail;
    }
    if (got < chunk.size()) {
      tail.known = true;
      return tail;
    }
  }
}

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
    const std::size_t got = stream.ReadUpTo(reinterpret_cast<char*>(h), kBlock);
    // Some writers end the archive after the last entry, without the mark.
    if (got == 0 && !stream.Failed()) {
      out.tail.known = true;
      return true;
    }
    if (got != kBlock) return false;
    if (std::all_of(h, h + kBlock, IsZero)) {
      out.tail = ReadTail(stream);
      return true;
    }
    std::uint64_t size = 0;
    if (!TarChecksumMatches(h) || !ParseTarNumber(h + 124, 12, size)) return false;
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
    if (type == 'S' && h[kSparseExtendedAt] != 0) {
      unsigned char extension[kBlock];
      do {
        if (!stream.Read(reinterpret_cast<char*>(extension), kBlock)) return false;
      } while (extension[kExtensionExtendedAt] != 0);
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
