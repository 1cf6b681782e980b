// The ALZ container reader: the byte source over the parts of an archive
// (one file, or the file and its ".a00", ".a01" ... parts read as one
// stream), the directory walk, and the conversion of stored names, which
// are code page 949 bytes, to UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/readers/egg_reader.h"

namespace alz {

constexpr std::uint32_t kArchiveSignature = 0x015A4C41;  // 41 4C 5A 01
constexpr std::uint32_t kLocalFileHeader = 0x015A4C42;
constexpr std::uint32_t kCentralDirectory = 0x015A4C43;
constexpr std::uint32_t kEndMarker = 0x025A4C43;

struct Entry {
  std::string name;  // as stored, "\" turned into "/"; see NameToUtf8
  bool folder = false;
  std::uint64_t size = 0;
  std::uint64_t packedSize = 0;
  std::uint32_t crc = 0;
  std::uint32_t method = 0;
  std::uint64_t dataOffset = 0;
  bool hasData = false;
  std::uint32_t dosTime = 0;  // MS-DOS date (high 16 bits) and time (low 16 bits)
  bool encrypted = false;
};

// The parts to read for an ALZ file, the given path first. `multi` is set
// when there are two or more.
std::vector<std::string> FindParts(const std::string& path, bool& multi);

// Walks a logical ALZ stream and fills `entries` (cleared first).
bool WalkDirectory(egg::Source& source, std::vector<Entry>& entries, std::string& message);

// The entry's name as UTF-8: ASCII names as they are, others decoded from
// code page 949, and by the fixed fallback (Utf8OrLatin1) when they are not
// valid code page 949.
std::string NameToUtf8(const Entry& entry);

// The parts of a multi-part set carry framing of their own around the
// archive's bytes: every part after the first begins with an 8-byte head
// and every part before the last ends with a 16-byte tail. The logical
// stream is what lies between, part after part.
constexpr std::uint64_t kPartHeadBytes = 8;
constexpr std::uint64_t kPartTailBytes = 16;

class PartSource : public egg::Source {
 public:
  bool Open(const std::vector<std::string>& paths, std::string& message);
  bool ReadDirectory(std::vector<Entry>& entries, std::string& message) {
    return WalkDirectory(*this, entries, message);
  }
  std::uint64_t Size() override { return total_; }
  std::uint64_t ReadAt(std::uint64_t offset, void* buffer, std::uint64_t length) override;

 private:
  struct Part {
    FileHandle file;
    std::uint64_t start = 0;  // file offset of the part's first stream byte
    std::uint64_t size = 0;   // stream bytes in the part, above 0
  };
  std::vector<Part> parts_;
  std::uint64_t total_ = 0;
};

}  // namespace alz
