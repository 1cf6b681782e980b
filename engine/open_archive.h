// Setting up archive readers: the one list of formats and filters every
// reader of the engine gets, sets of split pieces read through callbacks of
// our own, the single-compressed-stream case, passphrases and the legacy
// Korean name encoding.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/volume_names.h"  // StripVolumeSuffix, EndsWithPieceNumber

struct archive;

// Compression libraries the archive library was built with. A filter whose
// library is missing would fall back to running an outside program.
struct FilterBackEnds {
  bool zlib = false, bzip2 = false, lzma = false, lz4 = false, zstd = false;
};
FilterBackEnds LibraryFilterBackEnds();

// The read filters that are safe to enable with these back ends, in the
// order they are enabled. Never one that runs an outside program (lrzip,
// grzip, lzop, or any filter whose library is missing).
std::vector<std::string_view> SafeReadFilterNames(const FilterBackEnds& back_ends);

// Enables SafeReadFilterNames(LibraryFilterBackEnds()) on a reader. Readers
// with a narrower purpose (single entry decoders) choose their own list.
void EnableArchiveReadFilters(archive* reader);

// An archive-library reader; frees it on every path. Move-only. The byte
// source that OpenArchivePieces sets up is freed by the library's own close
// callbacks, so a bare archive_read_free releases everything too.
class ArchiveReader {
 public:
  ArchiveReader() = default;
  explicit ArchiveReader(archive* handle) : handle_(handle) {}
  ~ArchiveReader() { Reset(); }
  ArchiveReader(ArchiveReader&& other) noexcept : handle_(other.release()) {}
  ArchiveReader& operator=(ArchiveReader&& other) noexcept;
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  archive* get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  // Hands the reader to a caller that frees it with archive_read_free.
  archive* release() {
    archive* handle = handle_;
    handle_ = nullptr;
    return handle;
  }
  void Reset();

 private:
  archive* handle_ = nullptr;
};

// A new reader with every format and the safe filter list, not yet opened.
// Every reader the engine opens on an archive starts here.
ArchiveReader NewArchiveReader();

// Opens the reader on one file or on the ordered pieces of a split set, read
// as one continuous stream in 64 KiB blocks. On failure fills error with the
// library's text (or a translated fallback) and returns false; the reader is
// then unusable and only to be freed.
bool OpenArchivePieces(ArchiveReader& reader, const std::vector<std::string>& pieces, std::string& error);

// Split sets. MissingPiece is 0, or the number of the first missing piece
// that FindVolumes found.
extern std::int32_t MissingPiece;
std::vector<std::string> FindVolumes(const std::string& utf8_path);

// The single-compressed-stream case.
bool IsSingleStreamName(const std::string& name);
bool WantsRawFormat(const std::string& base_name, const std::vector<std::string>& volumes);
bool OpensAsArchive(const std::vector<std::string>& volumes);

// Opens the archive named by in (split sets included) for reading with the
// password (empty: none) and the name charset (null or empty: none). On
// failure returns an empty reader and fills error.
ArchiveReader OpenArchiveReader(const std::string& in, const std::string& password, std::string& error,
                                const char* charset);

// "CP949" when the archive's names are stored in the legacy Korean code page
// without being marked, else null.
bool WantsCharsetProbe(const std::string& path);
const char* DetectNameCharset(const std::string& in);

// The same judgement for a ZIP, made on the raw name bytes of its central
// directory: a name without the UTF-8 mark that is not well-formed UTF-8
// (or an empty name) means the legacy code page. The library's own names
// cannot tell on Windows, where it has already converted them from the OEM
// code page; and the directory answers without a pass over the headers.
// kUnknown when there is no readable central directory.
enum class ZipCharsetAnswer { kNone, kCp949, kUnknown };
ZipCharsetAnswer ZipNameCharset(const std::string& in);
struct CdRecord;
ZipCharsetAnswer ZipNameCharsetOf(const std::vector<CdRecord>& records);

// The central directory of a ZIP file read whole (see ReadZipCentralDirectory);
// false when there is none to read.
bool ReadZipFileDirectory(const std::string& in, std::vector<CdRecord>& records);

// "zip", "7z", "tar", "cpio" or "?" by the reader's format.
std::string FormatName(archive* reader);
// The --format key that writes this kind of archive back, or empty.
std::string WriterKeyOf(archive* reader);
