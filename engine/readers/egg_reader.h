// The EGG container reader: the byte-source interface both native readers
// share, the volume source over one file or a chain of volumes, the volume
// header, the discovery of the other volumes of a set, and the directory
// walk that yields one entry per archived file or folder.
//
// Everything is little-endian. The reader only ever reads: heads and names
// are read at their positions, packed data is skipped by position, and
// every loop is bounded, so a hostile archive costs at most a few passes
// over its record heads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/readers/reader_files.h"

namespace egg {

constexpr std::uint32_t kVolumeSignature = 0x41474745;  // "EGGA"
constexpr std::uint32_t kFileHeader = 0x0A8590E3;
constexpr std::uint32_t kFileNameField = 0x0A8591AC;
constexpr std::uint32_t kWindowsInfoField = 0x2C86950B;
constexpr std::uint32_t kEncryptionField = 0x08D1470F;
constexpr std::uint32_t kBlockHeader = 0x02B50C13;
constexpr std::uint32_t kEndMarker = 0x08E28222;
constexpr std::uint32_t kSplitField = 0x24F5A262;
constexpr std::uint32_t kSolidField = 0x24E5A060;
constexpr std::uint32_t kCommentField = 0x04C63672;
constexpr std::uint32_t kSkippedField1 = 0x07160525;
constexpr std::uint32_t kSkippedField2 = 0x1EE1970B;

// Only the first bytes of a volume are ever considered for its header.
constexpr std::size_t kHeaderProbeBytes = 4096;

// A logical stream of bytes numbered from 0, assembled from one or more
// files. Owned by its creator; not copied.
class Source {
 public:
  Source() = default;
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  virtual ~Source() = default;
  virtual std::uint64_t Size() = 0;
  // Bytes actually placed in `buffer`; fewer than asked at the end of the
  // stream or when a file read fails.
  virtual std::uint64_t ReadAt(std::uint64_t offset, void* buffer, std::uint64_t length) = 0;
};

struct Volume {
  FileHandle file;
  std::uint64_t bodyStart = 0;
  std::uint64_t bodyLength = 0;  // always above 0
  std::uint32_t headerId = 0;
  std::uint32_t previousId = 0;  // 0: none
  std::uint32_t nextId = 0;      // 0: none
};

struct VolumeHeader {
  bool ok = false;
  std::uint32_t headerId = 0;
  std::uint32_t previousId = 0;
  std::uint32_t nextId = 0;
  std::uint64_t bodyStart = 0;  // valid when ok
};

struct Entry {
  std::string name;  // as stored, "\" turned into "/"; no charset conversion
  bool folder = false;
  std::uint64_t size = 0;
  bool hasBlock = false;
  std::uint32_t method = 0;
  std::uint32_t packedSize = 0;
  std::uint32_t crc = 0;
  std::uint64_t dataOffset = 0;
  std::uint64_t time = 0;  // 100 ns units since 1601; 0 when absent
  bool encrypted = false;
};

// The entry's name as UTF-8, for display, selection and file names: the
// stored bytes when they are UTF-8, else by the fixed fallback
// (Utf8OrLatin1), so that no two stored names become one.
std::string NameToUtf8(const Entry& entry);

// Parses a volume header from the first `count` bytes of a buffer; a null
// buffer gives a header with every field 0.
VolumeHeader ReadVolumeHeader(const unsigned char* bytes, std::size_t count);

// The volumes to open for the EGG file `path`, in chain order; never empty.
// The other volumes are looked for among the ".egg" files of the same
// folder. When the chain found does not hold `path` itself, `path` alone is
// returned and opening it reports what is missing.
std::vector<std::string> FindVolumeChain(const std::string& path);

// Walks a logical EGG stream (the concatenated volume bodies) and fills
// `entries` (cleared first). On false, `message` holds the reason and
// `entries` whatever was flushed before the failure.
bool WalkDirectory(Source& source, std::vector<Entry>& entries, std::string& message);

class VolSource : public Source {
 public:
  // Opens every path as a volume, in order, and checks that neighbours
  // point at each other.
  bool Open(const std::vector<std::string>& paths, std::string& message);
  bool ReadDirectory(std::vector<Entry>& entries, std::string& message) {
    return WalkDirectory(*this, entries, message);
  }
  std::uint64_t Size() override { return total_; }
  std::uint64_t ReadAt(std::uint64_t offset, void* buffer, std::uint64_t length) override;
  const std::vector<Volume>& Volumes() const { return volumes_; }

 private:
  std::vector<Volume> volumes_;
  std::uint64_t total_ = 0;
};

}  // namespace egg
