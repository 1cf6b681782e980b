#include "engine/compressed_end.h"

#include "engine/little_endian.h"
#include "engine/windowed_file.h"

#include <archive.h>

namespace {

// The lz4 magic numbers the library's filter knows.
constexpr std::uint32_t kLz4Frame = 0x184D2204, kLz4Legacy = 0x184C2102, kLz4Skippable = 0x184D2A50;
// A legacy frame's blocks hold at most 8 MiB each; a larger size word ends
// the frame (it is the next frame's magic).
constexpr std::uint64_t kLz4LegacyBound = 8u * 1024 * 1024 + 8u * 1024 * 1024 / 255 + 16;

bool Le32At(WindowedFile& file, std::uint64_t at, std::uint32_t& value) {
  unsigned char bytes[4];
  if (file.ReadAt(at, bytes, 4) != 4) return false;
  value = Le32(bytes);
  return true;
}

// One lz4 frame from its descriptor (after the magic) to the end of its
// content checksum; false when it runs past the file.
bool SkipLz4Frame(WindowedFile& file, std::uint64_t size, std::uint64_t& at) {
  unsigned char descriptor[2];
  if (file.ReadAt(at, descriptor, 2) != 2) return false;
  const unsigned char flags = descriptor[0];
  at += 3 + ((flags & 0x08) ? 8 : 0) + ((flags & 0x01) ? 4 : 0);
  const std::uint64_t blockChecksum = (flags & 0x10) ? 4 : 0;
  for (;;) {
    std::uint32_t block = 0;
    if (!Le32At(file, at, block)) return false;
    at += 4;
    if (block == 0) break;
    at += (block & 0x7FFFFFFF) + blockChecksum;
    if (at > size) return false;
  }
  if (flags & 0x04) at += 4;
  return at <= size;
}

// The library's lz4 filter takes the magic of whatever follows a frame
// before it knows it is none of its own, so its count of bytes read ends
// four bytes late there; the frames are walked instead, as it reads them.
bool Lz4DataEnd(InputFile& input, std::uint64_t size, std::uint64_t& end) {
  WindowedFile file(input, size);
  std::uint64_t at = 0;
  for (;;) {
    std::uint32_t magic = 0;
    if (size - at < 4 || !Le32At(file, at, magic)) break;
    if (magic == kLz4Frame) {
      at += 4;
      if (!SkipLz4Frame(file, size, at)) return false;
    } else if (magic == kLz4Legacy) {
      at += 4;
      std::uint32_t block = 0;
      while (size - at >= 4 && Le32At(file, at, block) && block <= kLz4LegacyBound) {
        at += 4 + std::uint64_t(block);
        if (at > size) return false;
      }
    } else if ((magic & ~0xFu) == kLz4Skippable) {
      std::uint32_t skip = 0;
      if (!Le32At(file, at + 4, skip)) return false;
      at += 8 + std::uint64_t(skip);
      if (at > size) return false;
    } else {
      break;
    }
  }
  end = at;
  return true;
}

}  // namespace

bool CompressedDataEnd(archive* reader, InputFile& file, std::uint64_t size, std::uint64_t& end) {
  if (archive_filter_code(reader, 0) == ARCHIVE_FILTER_LZ4) return Lz4DataEnd(file, size, end);
  // Every other filter stops before what it does not take: its count of
  // the file's bytes read is where the compressed data ends.
  const la_int64_t read = archive_filter_bytes(reader, -1);
  if (read < 0 || static_cast<std::uint64_t>(read) > size) return false;
  end = static_cast<std::uint64_t>(read);
  return true;
}
