#include "engine/open_archive.h"

#include "catalogue/translator.h"
#include "engine/command_line.h"
#include "engine/entry_names.h"
#include "engine/os/input_file.h"
#include "engine/paths.h"
#include "engine/sniff.h"
#include "engine/zip_central_directory.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

std::int32_t MissingPiece = 0;

namespace {

constexpr std::size_t kBlockSize = 65536;
constexpr int kFormatFamilyMask = 0xFF0000;

std::string AsciiLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool EndsWith(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// "Longer than, and ends with": a name that is only the suffix does not count.
bool EndsWithLonger(const std::string& text, std::string_view suffix) {
  return text.size() > suffix.size() && EndsWith(text, suffix);
}

constexpr std::string_view kSingleStreamSuffixes[] = {".gz", ".bz2", ".xz", ".zst", ".z", ".gzip"};
constexpr std::string_view kCompressedTarSuffixes[] = {".tar.gz", ".tar.bz2", ".tar.xz",
                                                       ".tar.zst", ".tar.lz4", ".tar.z"};
constexpr std::string_view kArchiveExtensions[] = {
    ".zip", ".7z",  ".rar", ".tar", ".gz",  ".tgz", ".bz2",  ".tbz2", ".xz",  ".txz", ".zst", ".tzst", ".lz4",
    ".cab", ".iso", ".lzh", ".lha", ".cpio", ".xar", ".jar", ".war", ".apk", ".gzip", ".z",   ".egg", ".alz"};
constexpr std::string_view kCharsetProbeExtensions[] = {".zip", ".lzh", ".lha", ".jar", ".war", ".apk", ".cab"};

std::string PieceName(const std::string& base, int number) {
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%03d", number);
  return base + suffix;
}

}  // namespace

// ---------------------------------------------------------------- filters

FilterBackEnds LibraryFilterBackEnds() {
  FilterBackEnds b;
  b.zlib = archive_zlib_version() != nullptr;
  b.bzip2 = archive_bzlib_version() != nullptr;
  b.lzma = archive_liblzma_version() != nullptr;
  b.lz4 = archive_liblz4_version() != nullptr;
  b.zstd = archive_libzstd_version() != nullptr;
  return b;
}

namespace {

struct FilterChoice {
  std::string_view name;
  int (*enable)(archive*);
  bool FilterBackEnds::*needs;  // null: built into the library
};

// The library's own "all" list also turns on lrzip, grzip and lzop, which run
// a program found on the search path (on Windows the archive's own folder),
// and each filter below falls back to an outside program when its library is
// missing. So the list is explicit and every entry's library is checked.
constexpr FilterChoice kFilterChoices[] = {
    {"gzip", archive_read_support_filter_gzip, &FilterBackEnds::zlib},
    {"bzip2", archive_read_support_filter_bzip2, &FilterBackEnds::bzip2},
    {"compress", archive_read_support_filter_compress, nullptr},
    {"lzip", archive_read_support_filter_lzip, &FilterBackEnds::lzma},
    {"lzma", archive_read_support_filter_lzma, &FilterBackEnds::lzma},
    {"xz", archive_read_support_filter_xz, &FilterBackEnds::lzma},
    {"lz4", archive_read_support_filter_lz4, &FilterBackEnds::lz4},
    {"zstd", archive_read_support_filter_zstd, &FilterBackEnds::zstd},
    {"uu", archive_read_support_filter_uu, nullptr},
    {"rpm", archive_read_support_filter_rpm, nullptr},
};

}  // namespace

std::vector<std::string_view> SafeReadFilterNames(const FilterBackEnds& back_ends) {
  std::vector<std::string_view> names;
  for (const FilterChoice& choice : kFilterChoices)
    if (!choice.needs || back_ends.*choice.needs) names.push_back(choice.name);
  return names;
}

void EnableArchiveReadFilters(archive* reader) {
  const FilterBackEnds back_ends = LibraryFilterBackEnds();
  for (const FilterChoice& choice : kFilterChoices)
    if (!choice.needs || back_ends.*choice.needs) choice.enable(reader);
}

// ---------------------------------------------------------------- pieces

// The byte source behind a reader: one entry per piece, handed to the
// library as its client data. Only one piece is open at a time; the library
// switches between them as it reads and seeks across the set. When the
// reader closes, the library calls the close callback once for every piece,
// opened or not; the last of those calls frees the source.
struct PieceSource {
  struct Piece {
    PieceSource* owner = nullptr;
    std::string path;
    InputFile file;
    std::int64_t size = 0;
    bool use_seek = false;
  };
  std::vector<std::unique_ptr<Piece>> pieces;
  std::vector<unsigned char> buffer;
  std::size_t pending_closes = 0;
};

namespace {

using Piece = PieceSource::Piece;

int PieceOpen(archive* a, void* data) {
  Piece* piece = static_cast<Piece*>(data);
  archive_clear_error(a);
  if (!piece->file.Open(piece->path)) {
    archive_set_error(a, errno, "Failed to open '%s'", piece->path.c_str());
    return ARCHIVE_FATAL;
  }
  piece->use_seek = piece->file.IsRegular();
  piece->size = piece->use_seek ? piece->file.Size() : 0;
  if (piece->use_seek) {
    // Lets an extraction refuse to write over the archive it is reading.
    std::int64_t device = 0, inode = 0;
    piece->file.Identity(device, inode);
    if (device || inode) archive_read_extract_set_skip_file(a, device, inode);
  }
  if (piece->owner->buffer.empty()) piece->owner->buffer.resize(kBlockSize);
  return ARCHIVE_OK;
}

la_ssize_t PieceRead(archive* a, void* data, const void** block) {
  Piece* piece = static_cast<Piece*>(data);
  *block = piece->owner->buffer.data();
  std::int64_t got = piece->file.Read(piece->owner->buffer.data(), piece->owner->buffer.size());
  if (got < 0) archive_set_error(a, errno, "Error reading '%s'", piece->path.c_str());
  return static_cast<la_ssize_t>(got);
}

la_int64_t PieceSkip(archive* a, void* data, la_int64_t request) {
  Piece* piece = static_cast<Piece*>(data);
  if (!piece->use_seek) return 0;  // the library then reads and discards
  std::int64_t from = piece->file.Seek(0, SEEK_CUR);
  // A skip past the end of the piece is left to reading, which then finds
  // the end (of a truncated archive, or of this piece of a set).
  if (from < 0 || from >= piece->size || request > piece->size - from) {
    piece->use_seek = false;
    return 0;
  }
  std::int64_t to = piece->file.Seek(request, SEEK_CUR);
  if (to < 0) {
    piece->use_seek = false;
    archive_set_error(a, errno, "Error seeking in '%s'", piece->path.c_str());
    return -1;
  }
  return to - from;
}

la_int64_t PieceSeek(archive* a, void* data, la_int64_t offset, int whence) {
  Piece* piece = static_cast<Piece*>(data);
  std::int64_t at = piece->file.Seek(offset, whence);
  if (at >= 0) return at;
  archive_set_error(a, errno, "Error seeking in '%s'", piece->path.c_str());
  return ARCHIVE_FATAL;
}

int PieceClose(archive*, void* data) {
  Piece* piece = static_cast<Piece*>(data);
  piece->file.Close();
  PieceSource* owner = piece->owner;
  if (--owner->pending_closes == 0) delete owner;
  return ARCHIVE_OK;
}

int PieceSwitch(archive* a, void* from, void* to) {
  if (from) static_cast<Piece*>(from)->file.Close();
  return PieceOpen(a, to);
}

}  // namespace

ArchiveReader& ArchiveReader::operator=(ArchiveReader&& other) noexcept {
  if (this != &other) {
    Reset();
    handle_ = other.release();
  }
  return *this;
}

void ArchiveReader::Reset() {
  if (handle_) archive_read_free(handle_);
  handle_ = nullptr;
}

namespace {

// The library's "all formats" list, spelled out so that one caller can leave
// mtree out: a text file inside a compressed single file ("hello" in
// notes.txt.gz) reads as an mtree specification naming an empty file
// "hello", and the mtree reader then takes file data from the local disk.
// Only the single-stream case leaves it out.
void EnableArchiveFormats(archive* reader, bool with_mtree) {
  archive_read_support_format_ar(reader);
  archive_read_support_format_cpio(reader);
  archive_read_support_format_empty(reader);
  archive_read_support_format_lha(reader);
  if (with_mtree) archive_read_support_format_mtree(reader);
  archive_read_support_format_tar(reader);
  archive_read_support_format_xar(reader);
  archive_read_support_format_warc(reader);
  archive_read_support_format_7zip(reader);
  archive_read_support_format_cab(reader);
  archive_read_support_format_rar(reader);
  archive_read_support_format_rar5(reader);
  archive_read_support_format_iso9660(reader);
  archive_read_support_format_zip(reader);
  archive_clear_error(reader);  // a format this build lacks is no error
}

// A reader for what may be one compressed file: archives inside it are still
// found, its content otherwise comes out as a single entry.
ArchiveReader NewSingleStreamReader(bool with_raw) {
  ArchiveReader reader(archive_read_new());
  if (reader) {
    EnableArchiveFormats(reader.get(), false);
    if (with_raw) archive_read_support_format_raw(reader.get());
    EnableArchiveReadFilters(reader.get());
  }
  return reader;
}

}  // namespace

ArchiveReader NewArchiveReader() {
  ArchiveReader reader(archive_read_new());
  if (reader) {
    archive_read_support_format_all(reader.get());
    EnableArchiveReadFilters(reader.get());
  }
  return reader;
}

bool OpenArchivePieces(ArchiveReader& reader, const std::vector<std::string>& pieces, std::string& error) {
  archive* a = reader.get();
  error.clear();
  if (!a || pieces.empty()) {
    error = TranslateUtf8("아카이브 열기 실패");
    return false;
  }
  auto source = std::make_unique<PieceSource>();
  for (const std::string& path : pieces) {
    auto piece = std::make_unique<Piece>();
    piece->owner = source.get();
    piece->path = path;
    source->pieces.push_back(std::move(piece));
  }
  for (auto& piece : source->pieces) {
    if (archive_read_append_callback_data(a, piece.get()) != ARCHIVE_OK) {
      // Nothing was opened, so no close callback will come: the source is
      // freed here, and the reader is good only for freeing.
      const char* text = archive_error_string(a);
      error = (text && *text) ? text : TranslateUtf8("아카이브 열기 실패");
      return false;
    }
  }
  source->pending_closes = source->pieces.size();
  archive_read_set_open_callback(a, PieceOpen);
  archive_read_set_read_callback(a, PieceRead);
  archive_read_set_skip_callback(a, PieceSkip);
  archive_read_set_seek_callback(a, PieceSeek);
  archive_read_set_close_callback(a, PieceClose);
  archive_read_set_switch_callback(a, PieceSwitch);
  // From here on the library owns the source through the close callbacks.
  source.release();
  if (archive_read_open1(a) == ARCHIVE_OK) return true;
  const char* text = archive_error_string(a);
  error = (text && *text) ? text : TranslateUtf8("아카이브 열기 실패");
  return false;
}

// ---------------------------------------------------------------- split sets

std::vector<std::string> FindVolumes(const std::string& path) {
  MissingPiece = 0;
  std::string base;
  if (EndsWithPieceNumber(path)) {
    std::string shortened = path.substr(0, path.size() - 4);
    if (!PathExists(PieceName(shortened, 1))) return {path};
    base = shortened;
  } else {
    if (PathExists(path) || !PathExists(PieceName(path, 1))) return {path};
    base = path;
  }
  std::vector<std::string> pieces;
  for (int number = 1; number <= 999; ++number) {
    std::string piece = PieceName(base, number);
    if (!PathExists(piece)) break;
    pieces.push_back(std::move(piece));
  }
  if (pieces.empty()) return {path};
  bool named = path == base;
  for (const std::string& piece : pieces) named = named || piece == path;
  if (!named) return {path};
  for (int number = static_cast<int>(pieces.size()) + 2; number <= 999; ++number) {
    if (PathExists(PieceName(base, number))) {
      MissingPiece = static_cast<std::int32_t>(pieces.size()) + 1;
      return {path};
    }
  }
  return pieces;
}

// ---------------------------------------------------------------- raw streams

bool IsSingleStreamName(const std::string& name) {
  std::string lower = AsciiLower(name);
  for (std::string_view suffix : kCompressedTarSuffixes)
    if (EndsWithLonger(lower, suffix)) return false;
  for (std::string_view suffix : kSingleStreamSuffixes)
    if (EndsWithLonger(lower, suffix)) return true;
  return false;
}

bool OpensAsArchive(const std::vector<std::string>& volumes) {
  ArchiveReader reader = NewSingleStreamReader(false);
  std::string ignored;
  if (!reader || !OpenArchivePieces(reader, volumes, ignored)) return false;
  archive_entry* entry = nullptr;
  int r = archive_read_next_header(reader.get(), &entry);
  return r == ARCHIVE_OK || r == ARCHIVE_WARN;
}

bool WantsRawFormat(const std::string& base_name, const std::vector<std::string>& volumes) {
  if (IsSingleStreamName(base_name)) return true;
  std::string lower = AsciiLower(base_name);
  for (std::string_view suffix : kCompressedTarSuffixes)
    if (EndsWith(lower, suffix)) return false;
  for (std::string_view suffix : kArchiveExtensions)
    if (EndsWith(lower, suffix)) return false;
  if (volumes.empty()) return false;
  InputFile file;
  if (!file.Open(volumes.front())) return false;
  unsigned char head[512] = {};
  std::size_t have = 0;
  while (have < sizeof head) {
    std::int64_t got = file.Read(head + have, sizeof head - have);
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
  }
  file.Close();
  if (SniffArchiveSignature(head, have) != kCompressedStream) return false;
  return !OpensAsArchive(volumes);
}

// ---------------------------------------------------------------- opening

ArchiveReader OpenArchiveReader(const std::string& in, const std::string& password, std::string& error,
                                const char* charset) {
  std::vector<std::string> volumes = FindVolumes(in);
  if (MissingPiece != 0) {
    char number[16];
    std::snprintf(number, sizeof number, ".%03d", static_cast<int>(MissingPiece));
    error = FormatTranslatedUtf8("분할 조각이 빠졌습니다(%s). 모든 조각을 같은 폴더에 두십시오.", number);
    return ArchiveReader();
  }
  const bool raw = WantsRawFormat(StripVolumeSuffix(volumes.front()), volumes);
  ArchiveReader reader = raw ? NewSingleStreamReader(true) : NewArchiveReader();
  if (!reader) {
    error = TranslateUtf8("아카이브 열기 실패");
    return ArchiveReader();
  }
  if (!password.empty()) archive_read_add_passphrase(reader.get(), password.c_str());
  if (charset && *charset) {
    std::string option = std::string("hdrcharset=") + charset;
    if (archive_read_set_options(reader.get(), option.c_str()) != ARCHIVE_OK) {
      const char* text = archive_error_string(reader.get());
      error = FormatTranslatedUtf8("이 빌드가 문자표를 지원하지 않습니다(%s): %s", charset, text ? text : "");
      return ArchiveReader();
    }
  }
  // Without a charset the library keeps names the archive does not declare
  // as the stored bytes, in both builds (the Windows C runtime stays in the
  // "C" locale, where it widens each byte to the character of its value);
  // EntryNameUtf8 takes them as UTF-8 when they are, and by the fallback
  // when not. Asking for UTF-8 instead would make the library drop every
  // such name that is not UTF-8, and with it the cpio reader's whole walk at
  // the first linked folder so named.
  if (!OpenArchivePieces(reader, volumes, error)) return ArchiveReader();
  return reader;
}

archive* Request::OpenReader(std::string& error, const char* charset) const {
  return OpenArchiveReader(In, Password, error, charset).release();
}

// ---------------------------------------------------------------- name charset

bool WantsCharsetProbe(const std::string& path) {
  std::string lower = AsciiLower(path);
  for (std::string_view suffix : kCharsetProbeExtensions)
    if (EndsWithLonger(lower, suffix)) return true;
  return false;
}

bool ReadZipFileDirectory(const std::string& in, std::vector<CdRecord>& records) {
  records.clear();
  InputFile file;
  if (!file.Open(in)) return false;
  std::int64_t size = file.Seek(0, SEEK_END);
  return size > 0 && ReadZipCentralDirectory(file, static_cast<std::uint64_t>(size), records);
}

ZipCharsetAnswer ZipNameCharsetOf(const std::vector<CdRecord>& records) {
  for (const CdRecord& record : records) {
    if (record.name.empty()) return ZipCharsetAnswer::kCp949;
    if (!record.utf8 && !IsWellFormedUtf8(record.name)) return ZipCharsetAnswer::kCp949;
  }
  return ZipCharsetAnswer::kNone;
}

ZipCharsetAnswer ZipNameCharset(const std::string& in) {
  std::vector<CdRecord> records;
  if (!ReadZipFileDirectory(in, records)) return ZipCharsetAnswer::kUnknown;
  return ZipNameCharsetOf(records);
}

const char* DetectNameCharset(const std::string& in) {
  if (!WantsCharsetProbe(in)) return nullptr;
  switch (ZipNameCharset(in)) {
    case ZipCharsetAnswer::kNone: return nullptr;
    case ZipCharsetAnswer::kCp949: return "CP949";
    case ZipCharsetAnswer::kUnknown: break;
  }
  std::string ignored;
  ArchiveReader reader = OpenArchiveReader(in, std::string(), ignored, nullptr);
  if (!reader) return nullptr;
  archive_entry* entry = nullptr;
  for (;;) {
    int r = archive_read_next_header(reader.get(), &entry);
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return nullptr;
    NameRawEntry(reader.get(), entry, in);
    bool decoded = false;
    EntryNameUtf8(entry, &decoded);
    if (r == ARCHIVE_WARN || !decoded) return "CP949";
  }
}

// ---------------------------------------------------------------- format keys

std::string FormatName(archive* reader) {
  switch (archive_format(reader) & kFormatFamilyMask) {
    case ARCHIVE_FORMAT_ZIP: return "zip";
    case ARCHIVE_FORMAT_7ZIP: return "7z";
    case ARCHIVE_FORMAT_TAR: return "tar";
    case ARCHIVE_FORMAT_CPIO: return "cpio";
    default: return "?";
  }
}

std::string WriterKeyOf(archive* reader) {
  std::string format = FormatName(reader);
  int filter = archive_filter_count(reader) > 0 ? archive_filter_code(reader, 0) : 0;
  if (format == "zip" || format == "7z") return filter == ARCHIVE_FILTER_NONE ? format : std::string();
  if (format == "cpio")
    return filter == ARCHIVE_FILTER_NONE && archive_format(reader) == ARCHIVE_FORMAT_CPIO_SVR4_NOCRC ? "cpio"
                                                                                                       : std::string();
  if (format == "tar") {
    switch (filter) {
      case ARCHIVE_FILTER_NONE: return "tar";
      case ARCHIVE_FILTER_GZIP: return "tgz";
      case ARCHIVE_FILTER_BZIP2: return "tbz2";
      case ARCHIVE_FILTER_XZ: return "txz";
      case ARCHIVE_FILTER_LZ4: return "tlz4";
      case ARCHIVE_FILTER_ZSTD: return "tzst";
      default: return std::string();
    }
  }
  return std::string();
}
