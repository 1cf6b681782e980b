/*
 * Sorts a file by its leading bytes into container, compressed stream or neither. The rules run
 * from the container table through two patterns at fixed offsets to the stream rules, and the
 * first match returns. No rule reads past the given length, so a short buffer simply matches fewer
 * of them.
 */
#include "engine/sniff.h"

#include <cstring>

namespace {

bool StartsWith(const unsigned char* bytes, std::size_t length, const char* magic, std::size_t magic_length) {
  return length >= magic_length && std::memcmp(bytes, magic, magic_length) == 0;
}

}  // namespace

int SniffArchiveSignature(const unsigned char* b, std::size_t n) {
  if (!b || n < 4) return kNotRecognised;
  // Rules in order; the first that matches decides. Two-byte magics still
  // need four bytes, like everything else here.
  struct Magic { const char* bytes; std::size_t length; int kind; };
  static const Magic kContainers[] = {
      {"PK\x03\x04", 4, kArchiveContainer},          // ZIP local header
      {"PK\x05\x06", 4, kArchiveContainer},          // empty ZIP
      {"PK\x07\x08", 4, kArchiveContainer},          // ZIP spanning marker
      {"7z\xBC\xAF\x27\x1C", 6, kArchiveContainer},  // 7z
      {"Rar!\x1A\x07", 6, kArchiveContainer},        // RAR, both generations
      {"MSCF", 4, kArchiveContainer},
      {"EGGA", 4, kArchiveContainer},
      {"ALZ\x01", 4, kArchiveContainer},
      {"xar!", 4, kArchiveContainer},
      {"!<arch>", 7, kArchiveContainer},
      {"070701", 6, kArchiveContainer},
      {"070702", 6, kArchiveContainer},
      {"070707", 6, kArchiveContainer},
      {"\xC7\x71", 2, kArchiveContainer},            // binary cpio, either order
      {"\x71\xC7", 2, kArchiveContainer},
  };
  for (const Magic& m : kContainers)
    if (StartsWith(b, n, m.bytes, m.length)) return m.kind;
  // Matches a mark such as "-lh5-" at offsets 2 to 6. b[5] may be anything, and reading b[6] is
  // why seven bytes are needed.
  if (n >= 7 && b[2] == '-' && b[3] == 'l' && (b[4] == 'h' || b[4] == 'z') && b[6] == '-') return kArchiveContainer;
  // The mark fills bytes 257 to 261, hence 262. A tar given with fewer bytes falls through to the
  // rules below.
  if (n >= 262 && std::memcmp(b + 257, "ustar", 5) == 0) return kArchiveContainer;
  // The literal with "7zXZ" is split because "\xFD7" would be read as one hex escape. Its length
  // is written out because it ends in a zero byte that must match too.
  static const Magic kStreams[] = {
      {"\x1F\x8B\x08", 3, kCompressedStream},
      {"\x1F\x9D", 2, kCompressedStream},
      {"\xFD" "7zXZ\x00", 6, kCompressedStream},
      {"\x28\xB5\x2F\xFD", 4, kCompressedStream},
      {"\x04\x22\x4D\x18", 4, kCompressedStream},
      {"LZIP", 4, kCompressedStream},
  };
  if (b[0] == 'B' && b[1] == 'Z' && b[2] == 'h' && b[3] >= '1' && b[3] <= '9') return kCompressedStream;
  for (const Magic& m : kStreams)
    if (StartsWith(b, n, m.bytes, m.length)) return m.kind;
  return kNotRecognised;
}
