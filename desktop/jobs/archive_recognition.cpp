/*
 * Recognises archives by the end of the name or by their content. IsArchive tries the name first
 * and falls back on SniffArchive, which opens the file, lets ClassifyArchiveHead judge the first
 * bytes and, if these say nothing, reads once more at the place of an ISO volume descriptor. The
 * two byte tests work on plain buffers and touch no disk. The remaining functions are small text
 * helpers used for names and paths.
 */
#include "desktop/jobs/archive_recognition.h"

#include <cstdint>
#include <cstring>

#include "desktop/jobs/disk_access.h"

namespace qbzip {

namespace {

// Enough for the farthest test of the head, the tar magic, which ends at byte 262 (257 + 5).
constexpr std::size_t kHeadBytes = 512;
constexpr std::uint64_t kIsoDescriptorOffset = 0x8000;
// The descriptor test reads 8 bytes at 0x8000 and needs 7 of them.
constexpr std::uint64_t kIsoMinimumSize = kIsoDescriptorOffset + 8;

// The length is tested first, so memcmp stays within the bytes that were read.
bool HasAt(const unsigned char* bytes, std::size_t length, std::size_t offset, const char* magic,
           std::size_t magicLength) {
  return length >= offset + magicLength && std::memcmp(bytes + offset, magic, magicLength) == 0;
}

}  // namespace

int ClassifyArchiveHead(const unsigned char* b, std::size_t n) {
  // Four bytes let the tests below look at b[0] to b[3] unchecked; whatever reads further tests n
  // itself.
  if (b == nullptr || n < 4) return kSniffNotArchive;
  // In table order: the first match decides, so a tar whose first bytes
  // look like gzip is still a container.
  struct Magic {
    const char* bytes;
    std::size_t length;
  };
  static const Magic kContainers[] = {
      {"PK\x03\x04", 4}, {"PK\x05\x06", 4}, {"PK\x07\x08", 4},  // ZIP: local header, empty, spanned
      {"7z\xBC\xAF\x27\x1C", 6},                                // 7z
      {"Rar!\x1A\x07", 6},                                      // RAR 4 and 5
      {"MSCF", 4},        {"EGGA", 4},        {"ALZ\x01", 4},    {"xar!", 4}, {"!<arch>", 7},
      {"070701", 6},      {"070702", 6},      {"070707", 6},    // cpio newc, newc+CRC, odc
  };
  for (const Magic& m : kContainers)
    if (HasAt(b, n, 0, m.bytes, m.length)) return kSniffContainer;
  // The same 16-bit magic in either byte order.
  if ((b[0] == 0xC7 && b[1] == 0x71) || (b[0] == 0x71 && b[1] == 0xC7)) return kSniffContainer;  // old cpio
  // LHA keeps its method name, such as -lh5-, at byte 2. The digit at b[5] is not tested, so any
  // method of the two families counts.
  if (n >= 7 && b[2] == '-' && b[3] == 'l' && (b[4] == 'h' || b[4] == 'z') && b[6] == '-') return kSniffContainer;
  // Tar has its magic inside the first header block, not at the start of the file; a head shorter
  // than 262 bytes cannot match.
  if (HasAt(b, n, 257, "ustar", 5)) return kSniffContainer;

  if (b[0] == 0x1F && b[1] == 0x8B && b[2] == 0x08) return kSniffCompressedStream;  // gzip, deflate only
  if (b[0] == 0x1F && b[1] == 0x9D) return kSniffCompressedStream;                  // compress (.Z)
  // The fourth byte of bzip2 is its block size, a digit from 1 to 9.
  if (b[0] == 'B' && b[1] == 'Z' && b[2] == 'h' && b[3] >= '1' && b[3] <= '9') return kSniffCompressedStream;
  // Lengths are given because the xz magic ends in a zero byte. Its literal is in two pieces
  // because the 7 after \xFD would otherwise be read as part of the hex escape.
  static const Magic kStreams[] = {
      {"\xFD" "7zXZ\x00", 6},     // xz
      {"\x28\xB5\x2F\xFD", 4},    // zstd frame
      {"\x04\x22\x4D\x18", 4},    // LZ4 frame
      {"LZIP", 4},
  };
  for (const Magic& m : kStreams)
    if (HasAt(b, n, 0, m.bytes, m.length)) return kSniffCompressedStream;
  return kSniffNotArchive;
}

bool IsIsoVolumeDescriptor(const unsigned char* bytes, std::size_t length) {
  // Byte 0 is the descriptor type, bytes 1 to 5 the identifier and byte 6 the version.
  if (length < 7 || std::memcmp(bytes + 1, "CD001", 5) != 0 || bytes[6] != 1) return false;
  const unsigned char type = bytes[0];
  return type <= 3 || type == 255;
}

int SniffArchive(const std::wstring& path) {
  // A missing path fails to open below.
  if (SystemIsFolder(path)) return kSniffNotArchive;
  ReadOnlyFile file(path);
  if (!file.IsOpen()) return kSniffNotArchive;
  unsigned char head[kHeadBytes] = {};
  std::size_t got = 0;
  if (!file.Read(head, sizeof head, got)) return kSniffNotArchive;
  // Judged by the count actually read: the rest of the buffer is zero filling, not content.
  const int byHead = ClassifyArchiveHead(head, got);
  if (byHead != kSniffNotArchive) return byHead;

  std::uint64_t size = 0;
  // The size must reach 0x8008 (32776) before the seek, so a smaller file ends here without a
  // second read.
  if (!file.Size(size) || size < kIsoMinimumSize || !file.SeekTo(kIsoDescriptorOffset)) return kSniffNotArchive;
  unsigned char descriptor[8] = {};
  if (!file.Read(descriptor, sizeof descriptor, got)) return kSniffNotArchive;
  return IsIsoVolumeDescriptor(descriptor, got) ? kSniffContainer : kSniffNotArchive;
}

std::wstring ToLowerCopy(const std::wstring& text) {
  std::wstring lower(text);
  for (wchar_t& c : lower)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  return lower;
}

bool EndsWith(const std::wstring& text, const wchar_t* suffix) {
  const std::size_t length = std::char_traits<wchar_t>::length(suffix);
  // The size test comes first: with a suffix longer than the text, the unsigned subtraction would
  // wrap around.
  return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

bool IsArchiveName(const std::wstring& path) {
  // The extension lists are in lower case and EndsWith compares exactly, so the path has to be
  // lowered first.
  const std::wstring lower = ToLowerCopy(path);
  for (const wchar_t* extension : CompoundArchiveExtensions)
    if (EndsWith(lower, extension)) return true;
  for (const wchar_t* extension : SingleArchiveExtensions)
    if (EndsWith(lower, extension)) return true;
  return false;
}

bool IsArchive(const std::wstring& path) { return IsArchiveName(path) || SniffArchive(path) != kSniffNotArchive; }

std::wstring FileNameOfPath(const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

}  // namespace qbzip
