// The ZIP central directory, read by the engine itself: the archive library
// does not report compressed sizes for ZIP entries, so the listing pairs
// these records with the entries the library gave it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class InputFile;

// Signatures and sizes of the ZIP records both the listing and the copy read.
namespace zipformat {
constexpr std::uint32_t kLocalSignature = 0x04034B50;
constexpr std::uint32_t kCentralSignature = 0x02014B50;
constexpr std::uint32_t kDescriptorSignature = 0x08074B50;
constexpr std::uint32_t kZip64EndSignature = 0x06064B50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::size_t kLocalSize = 30;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kEndSize = 22;
constexpr std::uint32_t kUnset32 = 0xFFFFFFFF;  // a field whose value is in the ZIP64 block
}  // namespace zipformat

struct CdRecord {
  std::string name;  // raw bytes of the record
  bool utf8 = false; // general-purpose flag bit 11
  std::uint64_t compressed = 0;
  std::uint64_t uncompressed = 0;
  std::uint64_t local_offset = 0;  // where the local header is in the file
  std::uint16_t comment_length = 0;  // the entry's comment, which the listing skips
  std::uint16_t method = 0;          // 0: stored uncompressed
};

// One entry as the listing read it from the library.
struct ListedEntry {
  std::string name;
  std::int64_t size = 0;
  std::int64_t mtime = 0;
  // The library reports a symbolic link with size 0, while the directory
  // states the length of the link's target.
  bool symlink = false;
};

// A central directory claiming more than this is not read: the listing then
// simply has no compressed sizes.
constexpr std::uint64_t kMaxCentralDirectoryBytes = std::uint64_t(1) << 30;

// Seeks to the absolute offset and reads up to count bytes; the bytes read,
// 0 when there is no file or the seek fails.
std::size_t ReadAt(InputFile* file, std::uint64_t offset, void* buffer, std::size_t count);

// The end of a ZIP: where its central directory is and what the end records
// say, the ZIP64 values taking the place of the ones the end record leaves
// at their all-ones mark.
//
// Data put in front of a ZIP (a self-extractor's program) either counts in
// its offsets (the maker adjusted them) or does not (the two were simply
// joined): the records then stand `shift` bytes further on than they say.
// Positions here are in the file; the stated ones are `shift` less.
struct ZipEnd {
  std::uint64_t count = 0;   // central records
  std::uint64_t size = 0;    // bytes of the central directory
  std::uint64_t offset = 0;  // where it starts
  std::uint64_t shift = 0;   // how far every record stands past its stated offset
  std::uint64_t end_at = 0;  // where the end record starts
  std::string comment;       // the archive comment, raw
  std::uint64_t after = 0;   // bytes of the file after the end record and its comment
  bool zip64 = false;        // a ZIP64 end record and locator precede it
  std::uint64_t zip64_end_at = 0;
  std::uint64_t zip64_record_size = 0;  // as the ZIP64 end record states it
  std::uint16_t zip64_made_by = 0;
  std::uint16_t zip64_needed = 0;
  bool zip64_disks_zero = true;
};

// Finds the end record (and a ZIP64 one) of a single-piece archive in its
// last 64 KiB: the one its comment ends the file with, else one that data
// added after the archive follows (its directory right before it); false
// when there is none, or the archive says it spans several disks.
bool FindZipEnd(InputFile& file, std::uint64_t file_size, ZipEnd& end);

// FindZipEnd, then, where the end record is not in the last bytes (more
// data was added after the archive), the last one in the whole file whose
// directory stands right before it.
bool FindZipEndAnywhere(InputFile& file, std::uint64_t file_size, ZipEnd& end);

// Fills records sorted by local-header offset (equal offsets keep their
// order) and returns true; false when the directory cannot be read whole.
bool ReadZipCentralDirectory(InputFile& file, std::uint64_t file_size, std::vector<CdRecord>& records,
                             std::uint64_t max_directory_bytes = kMaxCentralDirectoryBytes);

// One compressed size per entry, or false when records and entries do not
// correspond one to one.
bool PairCentralDirectory(const std::vector<CdRecord>& records, const std::vector<ListedEntry>& entries,
                          std::vector<std::int64_t>& compressed_sizes);
