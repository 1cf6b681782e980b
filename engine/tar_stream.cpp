#include "engine/tar_stream.h"

#include "engine/compressed_end.h"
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
    if (!file_.Open(path) || file_.Size() < 0) return false;
    size_ = static_cast<std::uint64_t>(file_.Size());
    // One filter and the file: a filter over another filter's output is
    // not followed to its end here.
    if (archive_filter_count(reader_.get()) > 2) return false;
    if (archive_filter_code(reader_.get(), 0) != ARCHIVE_FILTER_NONE) return true;
    reader_.Reset();
    windowed_.emplace(file_, size_);
    return true;
  }
  // Once the stream was read to its end: how many bytes of the file stand
  // after its compressed data (none for a tar that is not compressed), and
  // whether any of them is not zero. False when that cannot be told.
  bool FileAfterStream(std::uint64_t& count, bool& nonZero) {
    count = 0;
    nonZero = false;
    if (!reader_) return true;
    std::uint64_t end = 0;
    if (failed_ || !CompressedDataEnd(reader_.get(), file_, size_, end)) return false;
    count = size_ - end;
    WindowedFile rest(file_, size_);
    char chunk[64 * 1024];
    for (std::uint64_t at = end; at < size_ && !nonZero;) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, size_ - at));
      if (rest.ReadAt(at, chunk, want) != want) return false;
      nonZero = std::any_of(chunk, chunk + want, [](char c) { return c != 0; });
      at += want;
    }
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
  InputFile file_;        // the file itself: read through when not compressed, after the compressed data when it is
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

// A numeric header field as the library reads it: base-256 when the high
// bit is set, else octal digits after spaces or tabs up to the first other
// byte. False where the library gives up on the archive (a negative value,
// one too large).
bool LibraryTarNumber(const unsigned char* field, std::size_t width, std::uint64_t& value) {
  if (field[0] & 0x80) return ParseTarNumber(field, width, value);
  value = 0;
  std::size_t i = 0;
  while (i < width && (field[i] == ' ' || field[i] == '\t')) ++i;
  const bool negative = i < width && field[i] == '-';
  if (negative) ++i;
  for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i) {
    if (value >> 59) return false;
    value = value * 8 + static_cast<std::uint64_t>(field[i] - '0');
  }
  return !negative || value == 0;
}

// A pax "size" value as the library reads it: decimal digits after spaces
// or tabs up to the first other byte (none is 0).
bool LibraryPaxSize(const std::string& text, std::uint64_t& value) {
  value = 0;
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  const bool negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value > (std::uint64_t(INT64_MAX) - 9) / 10) return false;
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
  }
  return !negative || value == 0;
}

// The records of an extended header up to the first malformed one, as the
// library takes them: it warns and keeps those before it. Sets `malformed`
// when one was.
std::vector<PaxRecord> RecordsAsTaken(const std::string& body, bool& malformed) {
  std::vector<PaxRecord> records;
  std::size_t at = 0;
  malformed = false;
  std::vector<PaxRecord> one;
  while (at < body.size()) {
    std::size_t length = 0, i = at;
    for (; i < body.size() && body[i] >= '0' && body[i] <= '9' && length <= body.size(); ++i)
      length = length * 10 + static_cast<std::size_t>(body[i] - '0');
    // The library takes no NUL padding either: it warns there, having kept
    // every record before.
    if (length == 0 || length > body.size() - at || !ParsePaxRecords(body.substr(at, length), one) || one.size() != 1) {
      malformed = true;
      return records;
    }
    records.push_back(std::move(one.front()));
    at += length;
  }
  return records;
}

// Which kind of tar the library takes the archive for after each header:
// an extended header makes it pax until an entry of another kind comes; a
// hard link's size counts only then.
enum class TarDialect { Pax, Gnu, Ustar, Old };

TarDialect DialectAfter(const unsigned char* h, TarDialect before) {
  if (std::memcmp(h + 257, "ustar  \0", 8) == 0) return TarDialect::Gnu;
  if (std::memcmp(h + 257, "ustar", 5) == 0) return before == TarDialect::Pax ? TarDialect::Pax : TarDialect::Ustar;
  return TarDialect::Old;
}

// Types whose entries the library lists as regular files.
bool ListedAsFile(char type, std::uint64_t headerSize) {
  if (type == '1') return headerSize > 0;
  return !std::strchr("23456DM", type) || type == '\0';
}

}  // namespace

bool ReadTarStream(const std::string& path, TarStream& out) {
  out = TarStream();
  ByteStream stream;
  if (!stream.Open(path)) return false;
  std::vector<PaxRecord> pending;
  bool pendingMalformed = false;
  std::string longName, body;
  TarDialect dialect = TarDialect::Old;
  const auto readBody = [&](std::uint64_t size, std::string& into) {
    if (size > kMaxExtendedHeader) return false;
    into.assign(static_cast<std::size_t>(size), '\0');
    return stream.Read(into.data(), into.size()) && stream.Skip(Padded(size) - size);
  };
  const auto tailAndRest = [&](TarTail tail) {
    out.tail = tail;
    if (tail.known && !stream.FileAfterStream(out.tail.afterStream, out.tail.afterStreamNonZero)) out.tail.known = false;
    return true;
  };
  for (;;) {
    unsigned char h[kBlock];
    const std::size_t got = stream.ReadUpTo(reinterpret_cast<char*>(h), kBlock);
    // Some writers end the archive after the last entry, without the mark.
    if (got == 0 && !stream.Failed()) {
      TarTail none;
      none.known = true;
      return tailAndRest(none);
    }
    if (got != kBlock) return false;
    if (std::all_of(h, h + kBlock, IsZero)) return tailAndRest(ReadTail(stream));
    std::uint64_t headerSize = 0;
    if (!TarChecksumMatches(h) || !LibraryTarNumber(h + 124, 12, headerSize)) return false;
    const char type = static_cast<char>(h[156]);
    if (type == 'x' || type == 'X' || type == 'g' || type == 'A') {
      dialect = TarDialect::Pax;
      if (!readBody(headerSize, body)) return false;
      if (type == 'g') {
        bool ignored = false;
        const std::vector<PaxRecord> records = RecordsAsTaken(body, ignored);
        out.globals.insert(out.globals.end(), records.begin(), records.end());
      } else if (type != 'A') {
        // The library keeps one extended header per entry: the last.
        pending = RecordsAsTaken(body, pendingMalformed);
      }
      continue;
    }
    if (type == 'L') {
      if (!readBody(headerSize, longName)) return false;
      longName.resize(std::min(longName.size(), longName.find('\0')));
      continue;
    }
    if (type == 'K') {
      if (!stream.Skip(Padded(headerSize))) return false;
      continue;
    }
    // A volume label: the library goes on to the next header at once.
    if (type == 'V') continue;
    dialect = DialectAfter(h, dialect);
    // An old GNU sparse header that flags more of its map has extension
    // blocks right after it, which the library reads when the map's first
    // offset is set.
    if (dialect == TarDialect::Gnu && h[386] != 0 && h[kSparseExtendedAt] != 0) {
      unsigned char extension[kBlock];
      do {
        if (!stream.Read(reinterpret_cast<char*>(extension), kBlock)) return false;
      } while (extension[kExtensionExtendedAt] != 0);
    }
    TarStreamEntry entry;
    entry.name = longName.empty() ? TarHeaderName(h) : longName;
    std::uint64_t size = headerSize;
    // Links, devices, folders and FIFOs hold no data; a hard link does in a
    // pax archive.
    if (type != '\0' && std::strchr("23456", type)) size = 0;
    if (type == '1' && dialect != TarDialect::Pax) size = 0;
    // The extended header's size counts whatever the type.
    for (const PaxRecord& record : pending) {
      if (record.key == "path") entry.name = record.value;
      if (record.key == "size" && !LibraryPaxSize(record.value, size)) return false;
    }
    // A file whose name ends in "/" is a folder to the library, without
    // data, unless it warned about the entry.
    if (!pendingMalformed && ListedAsFile(type, headerSize) && !entry.name.empty() && entry.name.back() == '/')
      size = 0;
    entry.records = std::move(pending);
    out.entries.push_back(std::move(entry));
    pending.clear();
    pendingMalformed = false;
    longName.clear();
    if (!stream.Skip(Padded(size))) return false;
  }
}
