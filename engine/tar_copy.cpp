/*
 * Copies a plain tar by byte ranges, making new header blocks only for renamed entries.
 * ReadTarLayout walks the headers once and records offsets in a TarLayout, which
 * TarLayoutMatchesEntries holds against the library's list. TarCopier keeps references to that
 * layout and to the source, so both must outlive it. The calls it needs are Open or Continue, then
 * Copy for the kept entries in ascending index, then Finish. Its output goes through CopyRun or
 * PutMade, which log a piece each time in pieces_, and Finish replays that log against the closed
 * file.
 */
#include "engine/tar_copy.h"

#include "catalogue/translator.h"
#include "engine/os/input_file.h"
#include "engine/stored_names.h"
#include "engine/windowed_file.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

using tarformat::kBlock;

// Offsets of the ustar header fields the copy reads or writes.
constexpr std::size_t kNameAt = 0, kNameSize = 100;
constexpr std::size_t kSizeAt = 124, kSizeSize = 12;
constexpr std::size_t kTypeAt = 156;
constexpr std::size_t kLinkNameAt = 157, kLinkNameSize = 100;
constexpr std::size_t kMagicAt = 257;
constexpr std::size_t kPrefixAt = 345, kPrefixSize = 155;
// A POSIX header's fields end at the prefix; what follows in a GNU header
// (times, sparse map) means nothing in an extended header.
constexpr std::size_t kAfterPrefix = kPrefixAt + kPrefixSize;

// Extended headers larger than this are not read into memory for a copy.
constexpr std::uint64_t kMaxExtendedHeader = 64u << 20;

// Posix is the one kind whose prefix field is read or written. V7 means eight zero bytes where the
// magic would stand, and Unknown makes ReadTarLayout refuse the archive.
enum class Magic { Posix, Gnu, V7, Unknown };

const unsigned char* Bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

Magic MagicOf(const unsigned char* h) {
  // The NUL is part of the magic, hence memcmp with explicit lengths. Six bytes leave the POSIX
  // version digits out of the test, while the GNU form is matched over all eight.
  if (std::memcmp(h + kMagicAt, "ustar\0", 6) == 0) return Magic::Posix;
  if (std::memcmp(h + kMagicAt, "ustar  \0", 8) == 0) return Magic::Gnu;
  for (std::size_t i = kMagicAt; i < kMagicAt + 8; ++i)
    if (h[i] != 0) return Magic::Unknown;
  return Magic::V7;
}

bool IsZeroBlock(const unsigned char* h) {
  for (std::size_t i = 0; i < kBlock; ++i)
    if (h[i] != 0) return false;
  return true;
}

// Rounds up to whole blocks: 0 stays 0, 1 gives 512, 513 gives 1024. The addition can wrap near
// the 64-bit limit, so a size read from a header is bounded before it comes here.
std::uint64_t Padded(std::uint64_t size) { return (size + kBlock - 1) / kBlock * kBlock; }

// A field filled to its full width has no NUL after it, so the scan stops at the width: a name of
// exactly 100 bytes is valid.
std::string FieldText(const unsigned char* field, std::size_t width) {
  std::size_t n = 0;
  while (n < width && field[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(field), n);
}

// The name a header holds by itself, as readers join it.
std::string HeaderName(const unsigned char* h, Magic magic) {
  const std::string name = FieldText(h + kNameAt, kNameSize);
  if (magic != Magic::Posix) return name;
  // Prefix "a/b" and name "c.txt" give "a/b/c.txt"; a prefix that already ends in "/" gets no
  // second one.
  const std::string prefix = FieldText(h + kPrefixAt, kPrefixSize);
  if (prefix.empty()) return name;
  return prefix + (prefix.back() == '/' ? "" : "/") + name;
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Records whose meaning the copy cannot keep: sparse maps, multi-volume
// offsets and names in a charset other than UTF-8.
bool UnderstoodRecord(const PaxRecord& record) {
  if (StartsWith(record.key, "GNU.sparse.") || StartsWith(record.key, "GNU.volume.") ||
      record.key == "SCHILY.realsize" || record.key == "SCHILY.offset" || record.key == "SUN.holesdata")
    return false;
  if (record.key == "hdrcharset") return record.value == "ISO-IR 10646 2000 UTF-8";
  return true;
}

// Digits only: a sign, a space, a fraction or an empty text fails. The limit of 18 characters
// keeps the value below 10^18, so neither the multiplication nor a later Padded can overflow.
bool ParseDecimal(const std::string& text, std::uint64_t& value) {
  value = 0;
  if (text.empty() || text.size() > 18) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

bool IsEntryType(char type) {
  switch (type) {
    case '0': case '\0': case '7': case '1': case '2': case '3': case '4': case '5': case '6': return true;
    default: return false;
  }
}

// The types that may carry data in a copy. A hard link is not among them, so one with a size makes
// ReadTarLayout refuse the archive.
bool IsRegularType(char type) { return type == '0' || type == '\0' || type == '7'; }

// Extended headers read so far for the entry that follows them.
struct Pending {
  // Set by the first 'x', 'L' or 'K' header. While it is true, the end mark and a global header
  // are refused: the first would leave these headers without an entry, the second would fall
  // inside the entry's own run of header bytes.
  bool any = false;
  std::uint64_t start = 0;
  bool pax = false, long_name = false, long_link = false;
  std::uint64_t pax_at = 0, pax_length = 0, long_link_at = 0, long_link_length = 0;
  bool has_path = false, has_size = false;
  // Filled by either a pax path or a GNU long name; has_path and long_name tell which.
  std::string path;
  std::uint64_t size = 0;
};

// The limit is tested before the allocation, so a huge size field cannot ask for that much memory.
// A short read counts as failure.
bool ReadBody(WindowedFile& file, std::uint64_t at, std::uint64_t size, std::string& body) {
  if (size > kMaxExtendedHeader) return false;
  body.assign(static_cast<std::size_t>(size), '\0');
  return file.ReadAt(at, body.data(), body.size()) == body.size();
}

// Clears the whole field first, or the tail of a longer old name would remain. The text must fit
// the width: it overwrites byte for byte and would run into the next field. A text of the full
// width leaves no NUL.
void PutName(std::string& header, std::size_t at, std::size_t width, const std::string& text) {
  std::fill(header.begin() + static_cast<std::ptrdiff_t>(at), header.begin() + static_cast<std::ptrdiff_t>(at + width), '\0');
  header.replace(at, text.size(), text);
}

// The last byte is kept for the NUL, so the 12-byte size field takes 11 digits: 13 becomes
// "00000000015".
void PutOctal(std::string& header, std::size_t at, std::size_t width, std::uint64_t value) {
  header.replace(at, width - 1, TarOctal(value, width - 1));
  header[at + width - 1] = '\0';
}

// The new name in the ustar fields: printable ASCII (other bytes would be
// read in whatever charset the reader assumes), in the name field, or split
// at a "/" into prefix and name where the header has a prefix field.
bool SplitForUstar(const std::string& name, bool has_prefix, std::string& name_field, std::string& prefix_field) {
  for (unsigned char c : name)
    if (c < 0x20 || c > 0x7E) return false;
  prefix_field.clear();
  if (name.size() <= kNameSize) {
    name_field = name;
    return true;
  }
  if (!has_prefix) return false;
  // The earliest "/" that leaves at most 100 bytes for the name field. For a name of 150 bytes
  // that is index 49 (150 - 49 - 1 = 100). Longer than 100 bytes here, so the subtraction cannot
  // wrap. The bound i + 1 < size keeps a folder's closing "/" from being the split, which would
  // leave the name field empty.
  const std::size_t first = name.size() - kNameSize - 1;
  for (std::size_t i = first; i <= kPrefixSize && i + 1 < name.size(); ++i) {
    if (name[i] != '/') continue;
    prefix_field = name.substr(0, i);
    name_field = name.substr(i + 1);
    return true;
  }
  return false;
}

// At most `limit` bytes of UTF-8 text, cut before a character, not in one.
std::string CutUtf8(const std::string& text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // text[end] is the first byte dropped; while it is a continuation byte the cut moves back. "aé"
  // is three bytes, and with a limit of 2 the cut moves from 2 to 1 and leaves "a".
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// What the name field holds beside a pax path, for readers without pax: the
// name cut to the field, a folder keeping its "/".
std::string CompatibleName(const std::string& name) {
  // Needs a name that is not empty, which RenamedTarHeaders makes sure of. One byte is held back
  // for the "/": an ASCII folder name of 120 bytes becomes its first 99 and "/".
  const bool folder = name.back() == '/';
  const std::string bare = folder ? name.substr(0, name.size() - 1) : name;
  return CutUtf8(bare, kNameSize - (folder ? 1 : 0)) + (folder ? "/" : "");
}

// Starts from the entry's own header, so the fields not set below carry over to the extended
// header.
std::string ExtendedHeaderBlock(const std::string& entry_header, const std::string& new_name, std::uint64_t size) {
  std::string x = entry_header;
  // Closing slashes go first, or the last component of a folder would be empty: "a/b/" gives
  // "PaxHeader/b".
  std::string base = new_name;
  while (!base.empty() && base.back() == '/') base.pop_back();
  base = base.substr(base.rfind('/') == std::string::npos ? 0 : base.rfind('/') + 1);
  PutName(x, kNameAt, kNameSize, CutUtf8("PaxHeader/" + base, kNameSize - 1));
  PutOctal(x, kSizeAt, kSizeSize, size);
  x[kTypeAt] = 'x';
  PutName(x, kLinkNameAt, kLinkNameSize, "");
  // The source header may be GNU or V7, so the magic and version are set to POSIX. The literal is
  // in two parts because "\000" would be read as one octal escape, and the length is given because
  // of the NUL inside.
  x.replace(kMagicAt, 8, std::string("ustar\0" "00", 8));
  // An old prefix left here would be joined before "PaxHeader/".
  std::fill(x.begin() + kPrefixAt, x.end(), '\0');
  // Comes last, as the sum covers every field set above.
  SetTarChecksum(x);
  return x;
}

}  // namespace

std::string TarHeaderName(const unsigned char* header) { return HeaderName(header, MagicOf(header)); }

// False means the tar is not fit for this copy, and `layout` may then be partly filled. A tar that
// runs out without a zero block is refused too.
bool ReadTarLayout(InputFile& source, std::uint64_t file_size, TarLayout& layout) {
  layout = TarLayout();
  WindowedFile file(source, file_size);
  unsigned char h[kBlock];
  Pending pending;
  std::string body;
  std::vector<PaxRecord> records;
  std::uint64_t at = 0;
  for (;;) {
    // `at` never passes file_size, because each step forward was checked against it, so the
    // subtraction cannot wrap.
    if (file_size - at < kBlock || file.ReadAt(at, h, kBlock) != kBlock) return false;
    // Has to come before the header checks: a zero block passes as V7 but fails its checksum,
    // since the field taken as spaces sums to 256 and the stored value is 0. One zero block is
    // enough to end the walk.
    if (IsZeroBlock(h)) {
      if (pending.any) return false;
      layout.end = at;
      break;
    }
    const Magic magic = MagicOf(h);
    std::uint64_t size = 0;
    if (magic == Magic::Unknown || !TarChecksumMatches(h) || !ParseTarNumber(h + kSizeAt, kSizeSize, size)) return false;
    const char type = static_cast<char>(h[kTypeAt]);
    const std::uint64_t body_at = at + kBlock;
    // The plain size is compared first, so Padded gets a value that cannot wrap.
    if (size > file_size - body_at || Padded(size) > file_size - body_at) return false;
    const std::uint64_t next = body_at + Padded(size);
    // Only the first extended header sets the start, so 'x', 'L' and 'K' may come in whatever
    // order and still lie in one run up to the entry's header.
    if (!pending.any && (type == 'x' || type == 'L' || type == 'K')) {
      pending.any = true;
      pending.start = at;
    }
    switch (type) {
      case 'x':
        if (pending.pax || !ReadBody(file, body_at, size, body) || !ParsePaxRecords(body, records)) return false;
        pending.pax = true;
        pending.pax_at = body_at;
        pending.pax_length = size;
        for (const PaxRecord& record : records) {
          if (!UnderstoodRecord(record)) return false;
          // A key given twice in one header takes its last value.
          if (record.key == "path") {
            if (record.value.empty() || record.value.find('\0') != std::string::npos) return false;
            pending.has_path = true;
            pending.path = record.value;
          } else if (record.key == "size") {
            if (!ParseDecimal(record.value, pending.size)) return false;
            pending.has_size = true;
          }
        }
        break;
      case 'g':
        // Global records hold for every entry after them; they stay where
        // they are. One that names a path or size has no place in a copy.
        if (pending.any || !ReadBody(file, body_at, size, body) || !ParsePaxRecords(body, records)) return false;
        for (const PaxRecord& record : records)
          if (!UnderstoodRecord(record) || record.key == "path" || record.key == "linkpath" || record.key == "size")
            return false;
        // Global headers that touch and stand before the same entry become one run: two of 1024
        // bytes at 0 and 1024 give offset 0, length 2048.
        if (!layout.globals.empty() && layout.globals.back().before == layout.entries.size() &&
            layout.globals.back().offset + layout.globals.back().length == at)
          layout.globals.back().length += next - at;
        else
          layout.globals.push_back({at, next - at, layout.entries.size()});
        break;
      case 'L':
        if (pending.long_name || !ReadBody(file, body_at, size, body)) return false;
        pending.long_name = true;
        // Without a NUL, find gives npos and substr takes the whole body.
        pending.path = body.substr(0, body.find('\0'));
        if (pending.path.empty()) return false;
        break;
      case 'K':
        // The link target is not read; its blocks are only located, so that a rename can carry
        // them over whole.
        if (pending.long_link) return false;
        pending.long_link = true;
        pending.long_link_at = at;
        pending.long_link_length = next - at;
        break;
      default: {
        if (!IsEntryType(type)) return false;  // sparse, multi-volume, labels, vendor types
        // Both wrote pending.path, so the later one has replaced the earlier; the archive is
        // refused rather than one of them chosen.
        if (pending.long_name && pending.has_path) return false;
        TarStoredEntry entry;
        entry.type = type;
        entry.name = pending.long_name || pending.has_path ? pending.path : HeaderName(h, magic);
        // A pax size overrules the header's field, so the data length is worked out from it and
        // checked against the file again below.
        entry.size = pending.has_size ? pending.size : size;
        if (entry.name.empty()) return false;
        // Links, folders and devices keep no data in a copy.
        if (!IsRegularType(type) && (entry.size != 0 || size != 0)) return false;
        entry.offset = pending.any ? pending.start : at;
        entry.header_at = at;
        // With an 'x' header at 0 and one block of records, the entry's own header is at 1024 and
        // its body at 1536, so this is 1536.
        entry.header_length = body_at - entry.offset;
        entry.data_length = Padded(entry.size);
        if (entry.data_length > file_size - body_at) return false;
        entry.pax_at = pending.pax_at;
        entry.pax_length = pending.pax ? pending.pax_length : 0;
        entry.long_link_at = pending.long_link_at;
        entry.long_link_length = pending.long_link ? pending.long_link_length : 0;
        layout.entries.push_back(std::move(entry));
        pending = Pending();
        // Steps by the entry's data length and not to `next`, which came from the header's field
        // and is wrong when a pax size overruled it. `entry` has been moved from, hence back().
        at = body_at + layout.entries.back().data_length;
        continue;
      }
    }
    at = next;
  }
  // A file of 20480 bytes keeps the 10240 record; one of 3072 is padded to single blocks.
  layout.record = file_size % tarformat::kDefaultRecord == 0 ? tarformat::kDefaultRecord : kBlock;
  return true;
}

bool TarLayoutMatchesEntries(const TarLayout& layout, const std::vector<ListedEntry>& entries) {
  if (layout.entries.size() != entries.size()) return false;
  std::vector<StoredListedName> names;
  names.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const TarStoredEntry& stored = layout.entries[i];
    const ListedEntry& listed = entries[i];
    if ((stored.type == '2') != listed.symlink) return false;
    // The sign is tested before the cast, which would turn a negative size into a huge one.
    if (listed.size < 0 || static_cast<std::uint64_t>(listed.size) != stored.size) return false;
    names.push_back({stored.name, listed.name});
  }
  return StoredNamesListAs(names);
}

std::string RenamedTarHeaders(const TarEntryHeaders& headers, const std::string& new_name) {
  if (headers.header.size() != kBlock || new_name.empty() || new_name.find('\0') != std::string::npos) return {};
  std::vector<PaxRecord> records;
  if (!ParsePaxRecords(headers.pax_records, records)) return {};
  // The old path goes even when the new name fits the header, because a pax path would overrule
  // it. Other records, such as a size or a link path, stay.
  records.erase(std::remove_if(records.begin(), records.end(), [](const PaxRecord& r) { return r.key == "path"; }),
                records.end());
  const bool has_prefix = MagicOf(Bytes(headers.header)) == Magic::Posix;
  std::string name_field, prefix_field;
  if (!SplitForUstar(new_name, has_prefix, name_field, prefix_field)) {
    records.push_back({"path", new_name});
    name_field = CompatibleName(new_name);
    prefix_field.clear();
  }
  std::string header = headers.header;
  PutName(header, kNameAt, kNameSize, name_field);
  // Written even when empty: an old prefix "old" left in place would turn "new.txt" into
  // "old/new.txt".
  if (has_prefix) PutName(header, kPrefixAt, kPrefixSize, prefix_field);
  SetTarChecksum(header);

  std::string out;
  // With no record left there is no 'x' header, so a renamed entry can take fewer blocks than the
  // stored one.
  if (!records.empty()) {
    std::string body;
    for (const PaxRecord& record : records) body += PaxRecordText(record.key, record.value);
    // The header states the body without its padding: 700 bytes of records are followed by 324
    // zeros.
    out = ExtendedHeaderBlock(headers.header, new_name, body.size());
    out += body;
    out.resize(out.size() + Padded(body.size()) - body.size(), '\0');
  }
  return out + headers.long_link + header;
}

bool TarCopier::Open(os::OutputFile& file, const std::string& path, std::string& message) {
  path_ = path;
  return out_.Open(file, path, message);
}

// Only what this copier writes is logged, so the read-back does not compare the entries already in
// the file.
bool TarCopier::Continue(os::OutputFile& file, const std::string& path, std::uint64_t end, std::string& message) {
  path_ = path;
  return out_.OpenAt(file, path, end, message);
}

bool TarCopier::CopyRun(std::uint64_t offset, std::uint64_t length, char* buffer, std::size_t buffer_size,
                        std::string& message) {
  if (length == 0) return true;
  const std::uint64_t at = out_.Written();
  // Extends the last piece only when the run follows it in both output and source. After a deleted
  // entry the output is contiguous but the source is not, so a new piece begins. The piece is
  // logged before the copy, while `at` is still the run's start.
  if (!pieces_.empty() && pieces_.back().made == SIZE_MAX && pieces_.back().at + pieces_.back().length == at &&
      pieces_.back().source + pieces_.back().length == offset)
    pieces_.back().length += length;
  else
    pieces_.push_back({at, length, offset, SIZE_MAX});
  return out_.CopyFrom(source_, offset, length, buffer, buffer_size, message);
}

// The bytes stay in made_ until the copier goes, as the read-back compares the file with them.
bool TarCopier::PutMade(const std::string& bytes, std::string& message) {
  pieces_.push_back({out_.Written(), bytes.size(), 0, made_.size()});
  made_.push_back(bytes);
  return out_.Put(bytes.data(), bytes.size(), message);
}

bool TarCopier::CopyGlobals(std::size_t before, char* buffer, std::size_t buffer_size, std::string& message) {
  // globals_done_ only moves forward, so each run is written once. A run that stood before a
  // deleted entry is written ahead of the next kept one: with entry 2 dropped, Copy(3) still
  // writes the run before 2.
  for (; globals_done_ < layout_.globals.size() && layout_.globals[globals_done_].before <= before; ++globals_done_) {
    const TarGlobalRun& run = layout_.globals[globals_done_];
    if (!CopyRun(run.offset, run.length, buffer, buffer_size, message)) return false;
  }
  return true;
}

bool TarCopier::Copy(std::size_t index, const std::string& new_name, char* buffer, std::size_t buffer_size,
                     std::string& message) {
  if (!CopyGlobals(index, buffer, buffer_size, message)) return false;
  const TarStoredEntry& entry = layout_.entries[index];
  // Noted after the global headers, so the position is that of the entry's own first byte.
  placed_.push_back({out_.Written(), index, new_name});
  if (new_name.empty()) return CopyRun(entry.offset, entry.header_length + entry.data_length, buffer, buffer_size, message);

  TarEntryHeaders headers;
  headers.header.resize(kBlock);
  headers.pax_records.resize(static_cast<std::size_t>(entry.pax_length));
  headers.long_link.resize(static_cast<std::size_t>(entry.long_link_length));
  const bool read = ReadAt(&source_, entry.header_at, headers.header.data(), kBlock) == kBlock &&
                    ReadAt(&source_, entry.pax_at, headers.pax_records.data(), headers.pax_records.size()) ==
                        headers.pax_records.size() &&
                    ReadAt(&source_, entry.long_link_at, headers.long_link.data(), headers.long_link.size()) ==
                        headers.long_link.size();
  const std::string made = read ? RenamedTarHeaders(headers, new_name) : std::string();
  // A failed read and a name that cannot be stored end here alike, with the same message.
  if (made.empty()) {
    message = FormatTranslatedUtf8("헤더 쓰기: %s", new_name.c_str());
    return false;
  }
  if (!PutMade(made, message)) return false;
  // Starts right after the entry's own header, so none of its old header blocks reach the output.
  return CopyRun(entry.header_at + kBlock, entry.data_length, buffer, buffer_size, message);
}

bool TarCopier::Finish(char* buffer, std::size_t buffer_size, std::string& message) {
  if (!CopyGlobals(layout_.entries.size(), buffer, buffer_size, message)) return false;
  // Two zero blocks end the archive; the last record is filled with zeros.
  const std::uint64_t ended = out_.Written() + 2 * kBlock;
  // With 3072 bytes written and a record of 10240, `ended` is 4096 and the total 10240, so 7168
  // zeros follow. With a record of 512 it is just the two blocks.
  const std::uint64_t total = (ended + layout_.record - 1) / layout_.record * layout_.record;
  if (!PutMade(std::string(static_cast<std::size_t>(total - out_.Written()), '\0'), message)) return false;
  // Closed before the read-back opens the file again by its path.
  if (!out_.Close(message)) return false;
  return WrittenAsMeant(buffer, buffer_size, message);
}

// placed_ is in output order because entries are appended as they are written. With starts at 0,
// 2048 and 5120, offset 3000 belongs to the second. Global headers and the end blocks count to the
// entry before them; an offset ahead of the first entry gives an empty name.
std::string TarCopier::NameAt(std::uint64_t output_offset) const {
  auto after = std::upper_bound(placed_.begin(), placed_.end(), output_offset,
                                [](std::uint64_t at, const Placed& placed) { return at < placed.at; });
  if (after == placed_.begin()) return {};
  const Placed& placed = *(after - 1);
  return placed.renamed.empty() ? layout_.entries[placed.index].name : placed.renamed;
}

bool TarCopier::WrittenAsMeant(char* buffer, std::size_t buffer_size, std::string& message) {
  InputFile written;
  const auto damaged = [&](std::uint64_t at) {
    message = FormatTranslatedUtf8("만든 파일이 손상되었습니다: %s", NameAt(at).c_str());
    return false;
  };
  // A wrong length is reported before any byte is compared.
  if (!written.Open(path_) || written.Size() != static_cast<std::int64_t>(out_.Written())) return damaged(0);
  // Half the buffer for each side.
  const std::size_t half = buffer_size / 2;
  char* mine = buffer;
  char* theirs = buffer + half;
  for (const Piece& piece : pieces_) {
    for (std::uint64_t done = 0; done < piece.length;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(half, piece.length - done));
      if (ReadAt(&written, piece.at + done, mine, n) != n) return damaged(piece.at + done);
      const char* meant = nullptr;
      if (piece.made != SIZE_MAX) {
        meant = made_[piece.made].data() + done;
      } else {
        // The source is read a second time here, and a failure is reported as a read error, not as
        // damage to the new file.
        if (ReadAt(&source_, piece.source + done, theirs, n) != n) {
          message = FormatTranslatedUtf8("데이터 읽기(손상?): %s", NameAt(piece.at + done).c_str());
          return false;
        }
        meant = theirs;
      }
      if (std::memcmp(mine, meant, n) != 0) {
        // Needs no bound, since memcmp has already found a difference within n.
        std::size_t k = 0;
        while (mine[k] == meant[k]) ++k;
        return damaged(piece.at + done + k);
      }
      done += n;
    }
  }
  return true;
}
