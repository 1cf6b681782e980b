#include "engine/archive_end.h"

#include "catalogue/translator.h"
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

// The library finds a ZIP's end record among its last bytes, and reads the
// entries one after another when there is none, so a ZIP is read whatever
// was added after it.
bool NothingFollowsZipEnd(const std::string& path, std::string& message) {
  InputFile file;
  if (!file.Open(path) || file.Size() < 0) return true;
  const std::uint64_t size = static_cast<std::uint64_t>(file.Size());
  ZipEnd end;
  if (!FindZipEndAnywhere(file, size, end) || end.after == 0 || !AnyNonZero(file, size - end.after, end.after))
    return true;
  message = FormatTranslatedUtf8(
      "이 압축 파일의 끝 레코드 뒤에 데이터가 %s바이트 더 있습니다 — 고치면 그 부분이 사라지므로 원본을 그대로 둡니다.",
      std::to_string(end.after).c_str());
  return false;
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
  if ((family != "tar" && family != "zip") || !ReadAsFamily(path, family)) return true;
  if (family == "tar") return NothingFollowsTarEnd(path, message);
  if (family == "zip") return NothingFollowsZipEnd(path, message);
  return true;
}
