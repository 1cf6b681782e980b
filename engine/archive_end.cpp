#include "engine/archive_end.h"

#include "catalogue/translator.h"
#include "engine/little_endian.h"
#include "engine/open_archive.h"
#include "engine/os/input_file.h"
#include "engine/tar_trailing.h"
#include "engine/zip_central_directory.h"

#include <archive.h>

#include <algorithm>
#include <vector>

namespace {

// Whether any of the `count` bytes at `at` is not zero; true when they
// cannot be read (what they are is not known).
bool AnyNonZero(InputFile& file, std::uint64_t at, std::uint64_t count) {
  std::vector<char> chunk(64 * 1024);
  while (count > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), count));
    if (ReadAt(&file, at, chunk.data(), want) != want) return true;
    if (std::any_of(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(want), [](char c) { return c != 0; }))
      return true;
    at += want;
    count -= want;
  }
  return false;
}

// How many bytes of `file` (`size` bytes) follow its archive's end, which
// stands at `end`; a refusal naming them when any is not zero.
bool NothingFollows(InputFile& file, std::uint64_t size, std::uint64_t end, std::string& message) {
  if (end >= size || !AnyNonZero(file, end, size - end)) return true;
  message = FormatTranslatedUtf8(
      "이 압축 파일의 끝 레코드 뒤에 데이터가 %s바이트 더 있습니다 — 고치면 그 부분이 사라지므로 원본을 그대로 둡니다.",
      std::to_string(size - end).c_str());
  return false;
}

// The library finds a ZIP's end record among its last bytes, and reads the
// entries one after another when there is none, so a ZIP is read whatever
// was added after it.
bool NothingFollowsZipEnd(const std::string& path, std::string& message) {
  InputFile file;
  if (!file.Open(path) || file.Size() < 0) return true;
  const std::uint64_t size = static_cast<std::uint64_t>(file.Size());
  ZipEnd end;
  return !FindZipEndAnywhere(file, size, end) || NothingFollows(file, size, size - end.after, message);
}

// A 7z archive ends with the header its first 32 bytes point at. (One
// behind a program, which the library finds further on, is not looked at.)
bool NothingFollows7zEnd(const std::string& path, std::string& message) {
  InputFile file;
  unsigned char start[32];
  if (!file.Open(path) || file.Size() < 0 || ReadAt(&file, 0, start, sizeof start) != sizeof start ||
      std::string(reinterpret_cast<const char*>(start), 6) != std::string("7z\xBC\xAF\x27\x1C", 6))
    return true;
  const std::uint64_t size = static_cast<std::uint64_t>(file.Size());
  const std::uint64_t offset = Le64(start + 12), length = Le64(start + 20);
  if (offset > size || length > size - offset || 32 > size - offset - length) return true;
  return NothingFollows(file, size, 32 + offset + length, message);
}

// A cpio archive (the "newc" form the engine writes back) ends with its
// TRAILER!!! entry, its name padded to four bytes; writers pad the file
// with zeros after it.
bool NothingFollowsCpioEnd(const std::string& path, std::string& message) {
  InputFile file;
  if (!file.Open(path) || file.Size() < 0) return true;
  const std::uint64_t size = static_cast<std::uint64_t>(file.Size());
  const auto hex = [](const unsigned char* field, std::uint64_t& value) {
    value = 0;
    for (int i = 0; i < 8; ++i) {
      const unsigned char c = field[i];
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (digit < 0) return false;
      value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    return true;
  };
  constexpr std::uint64_t kHeader = 110;
  std::uint64_t at = 0;
  for (;;) {
    unsigned char h[kHeader];
    std::uint64_t data = 0, name = 0;
    // A header the walk does not follow leaves the judgement to the library.
    if (ReadAt(&file, at, h, kHeader) != kHeader || std::string(reinterpret_cast<const char*>(h), 6) != "070701" ||
        !hex(h + 54, data) || !hex(h + 94, name) || name > size)
      return true;
    const std::uint64_t named = (at + kHeader + name + 3) / 4 * 4;
    std::string entryName(static_cast<std::size_t>(name), '\0');
    if (named > size || ReadAt(&file, at + kHeader, entryName.data(), entryName.size()) != entryName.size()) return true;
    if (entryName == std::string("TRAILER!!!", 11)) return NothingFollows(file, size, named, message);
    if (data > size - named) return true;
    at = (named + data + 3) / 4 * 4;
  }
}

// Whether the library reads the archive at `path` as one of `family`: an
// archive of another kind is refused by the edit for that, not here.
bool ReadAsFamily(const std::string& path, const std::string& family) {
  std::string error;
  ArchiveReader reader = OpenArchiveReader(path, "", error, nullptr);
  archive_entry* entry = nullptr;
  if (!reader) return false;
  const int r = archive_read_next_header(reader.get(), &entry);
  return (r == ARCHIVE_OK || r == ARCHIVE_WARN || r == ARCHIVE_EOF) && FormatName(reader.get()) == family;
}

}  // namespace

bool NothingFollowsArchiveEnd(const std::string& path, const std::string& family, std::string& message) {
  if ((family != "tar" && family != "zip" && family != "7z" && family != "cpio") || !ReadAsFamily(path, family))
    return true;
  if (family == "tar") return NothingFollowsTarEnd(path, message);
  if (family == "zip") return NothingFollowsZipEnd(path, message);
  if (family == "7z") return NothingFollows7zEnd(path, message);
  return NothingFollowsCpioEnd(path, message);
}
