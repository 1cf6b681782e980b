#include "engine/readers/alz_reader.h"

#include <algorithm>

#include "catalogue/translator.h"
#include "engine/utf8_text.h"

namespace alz {

namespace {

constexpr int kMaxPartCandidates = 1000;

}  // namespace

std::vector<std::string> FindParts(const std::string& path, bool& multi) {
  std::vector<std::string> parts{path};
  multi = false;
  std::string lower = LowerAscii(path);
  if (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".alz") == 0) {
    const std::string base = path.substr(0, path.size() - 4);
    for (int n = 0; n < kMaxPartCandidates; ++n) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, ".a%02d", n);
      std::string candidate = base + suffix;
      if (FileSize(candidate) == 0) break;
      parts.push_back(std::move(candidate));
    }
  }
  multi = parts.size() >= 2;
  return parts;
}

bool PartSource::Open(const std::vector<std::string>& paths, std::string& message) {
  parts_.clear();
  total_ = 0;
  for (const std::string& path : paths) {
    Part part;
    part.file = OpenForRead(path);
    if (!part.file) {
      message = FormatTranslatedUtf8("alz: 파일을 열 수 없습니다: %s", path.c_str());
      return false;
    }
    part.size = FileSize(path);
    const bool first = parts_.empty();
    const bool last = parts_.size() + 1 == paths.size();
    const std::uint64_t framing = (first ? 0 : kPartHeadBytes) + (last ? 0 : kPartTailBytes);
    if (part.size <= framing) {
      message = FormatTranslatedUtf8("alz: 빈 파일입니다: %s", path.c_str());
      return false;
    }
    part.start = first ? 0 : kPartHeadBytes;
    part.size -= framing;
    total_ += part.size;
    parts_.push_back(std::move(part));
  }
  return !parts_.empty();
}

std::uint64_t PartSource::ReadAt(std::uint64_t offset, void* buffer, std::uint64_t length) {
  auto* out = static_cast<unsigned char*>(buffer);
  std::uint64_t placed = 0;
  for (Part& part : parts_) {
    if (placed == length) break;
    if (part.size <= offset) {
      offset -= part.size;
      continue;
    }
    if (!SeekFile(part.file.get(), part.start + offset)) break;
    std::uint64_t want = std::min(length - placed, part.size - offset);
    std::size_t got = std::fread(out + placed, 1, static_cast<std::size_t>(want), part.file.get());
    placed += got;
    if (got < want) break;
    offset = 0;
  }
  return placed;
}

bool WalkDirectory(egg::Source& source, std::vector<Entry>& entries, std::string& message) {
  entries.clear();
  const std::uint64_t total = source.Size();
  unsigned char head[13];
  if (source.ReadAt(0, head, 8) != 8 || Le32(head) != kArchiveSignature) {
    message = TranslateUtf8("alz: 알집(.alz) 파일이 아닙니다.");
    return false;
  }
  if (total < 12) {
    message = TranslateUtf8("alz: 끝 표식이 없습니다(잘렸거나 조각이 모자랍니다)");
    return false;
  }
  const std::uint64_t allowance = total / 12 + 1024;
  std::uint64_t position = 8;
  std::uint64_t records = 0;
  for (;;) {
    if (++records > allowance) {
      message = TranslateUtf8("alz: 구조가 끝나지 않는다(깨진 파일)");
      return false;
    }
    const std::string at = PositionText(position);
    if (source.ReadAt(position, head, 4) != 4) {
      message = FormatTranslatedUtf8("alz: %s 에서 잘렸습니다", at.c_str());
      return false;
    }
    const std::uint32_t signature = Le32(head);
    if (signature == kCentralDirectory) {
      std::uint64_t end = position + 4;
      unsigned char tail[12];
      if (position + 16 <= total && source.ReadAt(position + 4, tail, sizeof tail) == sizeof tail &&
          Le32(tail + 8) == kEndMarker) {
        end = position + 16;
      }
      if (end == total) return true;
      message = FormatTranslatedUtf8("alz: 끝 표식 뒤에 모르는 자료가 있습니다(%s)", PositionText(end).c_str());
      return false;
    }
    if (signature != kLocalFileHeader) {
      message = FormatTranslatedUtf8("alz: 모르는 표식(%s)", at.c_str());
      return false;
    }
    if (source.ReadAt(position, head, 12) != 12 || source.ReadAt(position + 12, head + 12, 1) != 1) {
      message = FormatTranslatedUtf8("alz: 파일 머리가 잘렸습니다(%s)", at.c_str());
      return false;
    }
    Entry entry;
    const std::uint64_t nameLength = Le16(head + 4);
    const unsigned char attribute = head[6];
    entry.dosTime = Le32(head + 7);
    entry.encrypted = (head[11] & 1) != 0;
    const unsigned width = head[11] >> 4;
    if (width > 8) {
      message = FormatTranslatedUtf8("alz: 크기 자리가 이상합니다(%s)", at.c_str());
      return false;
    }
    std::uint64_t nameStart = position + 13;
    if (width > 0) {
      unsigned char method[2];
      unsigned char crc[4];
      if (source.ReadAt(position + 13, method, 2) != 2 || source.ReadAt(position + 15, crc, 4) != 4) {
        message = FormatTranslatedUtf8("alz: 파일 머리가 잘렸습니다(%s)", at.c_str());
        return false;
      }
      entry.method = method[0];
      entry.crc = Le32(crc);
      unsigned char sizes[16];
      if (source.ReadAt(position + 19, sizes, 2 * width) != 2 * width) {
        message = FormatTranslatedUtf8("alz: 크기가 잘렸습니다(%s)", at.c_str());
        return false;
      }
      for (unsigned i = width; i-- > 0;) {
        entry.packedSize = (entry.packedSize << 8) | sizes[i];
        entry.size = (entry.size << 8) | sizes[width + i];
      }
      nameStart = position + 19 + 2 * width;
    }
    const std::uint64_t nameEnd = nameStart + nameLength;
    if (nameEnd > total) {
      message = FormatTranslatedUtf8("alz: 이름이 파일 밖입니다(%s)", at.c_str());
      return false;
    }
    std::string name(static_cast<std::size_t>(nameLength), '\0');
    if (nameLength > 0 && source.ReadAt(nameStart, name.data(), nameLength) != nameLength) {
      message = TranslateUtf8("alz: 이름이 잘렸습니다");
      return false;
    }
    std::replace(name.begin(), name.end(), '\\', '/');
    entry.folder = (!name.empty() && name.back() == '/') || (attribute & 0x10) != 0;
    entry.name = std::move(name);
    std::uint64_t next = nameEnd;
    if (width > 0) {
      entry.dataOffset = nameEnd;
      entry.hasData = true;
      if (entry.packedSize > total || entry.dataOffset + entry.packedSize > total) {
        message = FormatTranslatedUtf8("alz: 자료가 파일 밖을 가리킵니다(조각이 모자랄 수 있습니다 · %s)",
                                       PositionText(entry.dataOffset).c_str());
        return false;
      }
      next = entry.dataOffset + entry.packedSize;
    }
    entries.push_back(std::move(entry));
    if (total - next < 4) {
      message = TranslateUtf8("alz: 끝 표식이 없습니다(잘렸거나 조각이 모자랍니다)");
      return false;
    }
    position = next;
  }
}

std::string NameToUtf8(const Entry& entry) {
  const std::string& name = entry.name;
  bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return name;
  std::string utf8;
  if (Cp949ToUtf8(name, utf8) && IsWellFormedUtf8(utf8)) return utf8;
  return Utf8OrLatin1(name);
}

}  // namespace alz
