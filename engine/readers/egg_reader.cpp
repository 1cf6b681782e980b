#include "engine/readers/egg_reader.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "catalogue/translator.h"
#include "engine/paths.h"
#include "engine/utf8_text.h"

namespace egg {

namespace {

constexpr int kMaxHeaderFields = 64;
constexpr std::size_t kMaxScannedEggFiles = 20000;
constexpr int kMaxChainSteps = 4096;

VolumeHeader HeaderOfFile(const std::string& path, bool& opened) {
  FileHandle file = OpenForRead(path);
  opened = static_cast<bool>(file);
  if (!opened) return {};
  std::vector<unsigned char> head(kHeaderProbeBytes, 0);
  std::size_t got = std::fread(head.data(), 1, head.size(), file.get());
  return ReadVolumeHeader(head.data(), got);
}

bool EndsWithEgg(const std::string& path) {
  std::string lower = LowerAscii(path);
  return lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".egg") == 0;
}

bool ReadU32At(Source& source, std::uint64_t position, std::uint32_t& value) {
  unsigned char bytes[4];
  if (source.ReadAt(position, bytes, 4) != 4) return false;
  value = Le32(bytes);
  return true;
}

bool StartsRecord(std::uint32_t signature) {
  return signature == kBlockHeader || signature == kEndMarker || signature == kFileHeader ||
         signature == kFileNameField;
}

// Packed data of a block either follows its 18-byte head directly or an end
// marker after it. Both layouts occur; the one whose data ends exactly at
// the stream's end or at the start of a record wins.
std::uint64_t BlockDataStart(Source& source, std::uint64_t position, std::uint32_t packedSize, std::uint64_t total) {
  std::uint32_t after = 0;
  if (!ReadU32At(source, position + 18, after) || after != kEndMarker) return position + 18;
  auto lands = [&](std::uint64_t start) {
    std::uint64_t end = start + packedSize;
    if (end == total) return true;
    std::uint32_t next = 0;
    return end < total && ReadU32At(source, end, next) && StartsRecord(next);
  };
  const std::uint64_t withMarker = position + 22;
  if (lands(withMarker)) return withMarker;
  const std::uint64_t direct = position + 18;
  if (lands(direct)) return direct;
  return withMarker;
}

}  // namespace

VolumeHeader ReadVolumeHeader(const unsigned char* bytes, std::size_t count) {
  VolumeHeader header;
  if (bytes == nullptr || count < 14 || Le32(bytes) != kVolumeSignature) return header;
  header.headerId = Le32(bytes + 6);
  std::size_t cursor = 14;
  for (int field = 0; field < kMaxHeaderFields; ++field) {
    if (cursor + 4 > count) return header;
    std::uint32_t signature = Le32(bytes + cursor);
    if (signature == kEndMarker) {
      header.bodyStart = cursor + 4;
      header.ok = true;
      return header;
    }
    if (cursor + 7 > count) return header;
    std::size_t size = Le16(bytes + cursor + 5);
    std::size_t data = cursor + 7;
    cursor = data + size;
    if (cursor > count) return header;
    if (signature == kSplitField && size >= 8) {
      header.previousId = Le32(bytes + data);
      header.nextId = Le32(bytes + data + 4);
    }
  }
  return header;
}

std::vector<std::string> FindVolumeChain(const std::string& path) {
  const std::vector<std::string> alone{path};
  bool opened = false;
  VolumeHeader given = HeaderOfFile(path, opened);
  if (!opened || !given.ok || (given.previousId == 0 && given.nextId == 0)) return alone;

  // The folder is the text before the last separator. Candidates are spelled
  // as that text, the platform's separator and the file name, so the
  // byte-for-byte comparison below matches a given path spelled the same
  // way. A bare file name lies in the current folder and its neighbours are
  // bare names too; a file in the root keeps the root separator.
  std::size_t cut = std::string::npos;
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsPathSeparator(path[i - 1])) {
      cut = i - 1;
      break;
    }
  }
  std::string folder = ".";
  std::string prefix;
  if (cut != std::string::npos) {
    folder = path.substr(0, cut);
    prefix = folder + PathSeparator();
    if (folder.empty()) folder = std::string(1, PathSeparator());
  }

  std::unordered_map<std::uint32_t, std::string> byId;
  std::size_t counted = 0;
  ForEachFolderEntry(folder, [&](const std::string& name) {
    std::string candidate = prefix + name;
    if (!EndsWithEgg(candidate) || !IsRegularFile(candidate)) return true;
    ++counted;
    bool candidateOpened = false;
    VolumeHeader header = HeaderOfFile(candidate, candidateOpened);
    if (header.ok) byId.emplace(header.headerId, candidate);  // the first file found keeps an id
    return counted < kMaxScannedEggFiles;
  });

  std::string current = path;
  for (int step = 0; step < kMaxChainSteps; ++step) {
    bool currentOpened = false;
    VolumeHeader header = HeaderOfFile(current, currentOpened);
    if (!currentOpened || !header.ok || header.previousId == 0) break;
    auto found = byId.find(header.previousId);
    if (found == byId.end()) break;
    current = found->second;
  }

  std::vector<std::string> chain;
  std::unordered_set<std::string> seen;
  while (chain.size() < static_cast<std::size_t>(kMaxChainSteps)) {
    // A chain that runs back into itself cannot be a set; stop before the
    // same files are opened over and over.
    if (!seen.insert(current).second) break;
    chain.push_back(current);
    bool currentOpened = false;
    VolumeHeader header = HeaderOfFile(current, currentOpened);
    if (!header.ok || header.nextId == 0) break;
    auto found = byId.find(header.nextId);
    if (found == byId.end()) break;
    current = found->second;
  }

  if (std::find(chain.begin(), chain.end(), path) != chain.end()) return chain;
  return alone;
}

bool VolSource::Open(const std::vector<std::string>& paths, std::string& message) {
  volumes_.clear();
  total_ = 0;
  for (const std::string& path : paths) {
    Volume volume;
    volume.file = OpenForRead(path);
    if (!volume.file) {
      message = FormatTranslatedUtf8("egg: 파일을 열 수 없습니다: %s", path.c_str());
      return false;
    }
    std::vector<unsigned char> head(kHeaderProbeBytes, 0);
    std::size_t got = std::fread(head.data(), 1, head.size(), volume.file.get());
    VolumeHeader header = ReadVolumeHeader(head.data(), got);
    if (!header.ok) {
      message = FormatTranslatedUtf8("egg: 머리를 읽지 못했습니다: %s", path.c_str());
      return false;
    }
    std::uint64_t size = FileSize(path);
    if (size <= header.bodyStart) {
      message = FormatTranslatedUtf8("egg: 몸통이 비어 있습니다: %s", path.c_str());
      return false;
    }
    volume.bodyStart = header.bodyStart;
    volume.bodyLength = size - header.bodyStart;
    volume.headerId = header.headerId;
    volume.previousId = header.previousId;
    volume.nextId = header.nextId;
    total_ += volume.bodyLength;
    volumes_.push_back(std::move(volume));
  }
  if (volumes_.empty()) return false;
  if (volumes_.front().previousId != 0) {
    message = TranslateUtf8("egg: 첫 조각이 아닙니다 — 앞 조각(.vol1.egg …)이 빠졌습니다.");
    return false;
  }
  for (std::size_t i = 1; i < volumes_.size(); ++i) {
    const Volume& a = volumes_[i - 1];
    const Volume& b = volumes_[i];
    if (b.headerId != a.nextId || b.previousId != a.headerId) {
      message = TranslateUtf8("egg: 권 사슬이 맞지 않습니다(조각 순서·짝이 틀렸습니다)");
      return false;
    }
  }
  if (volumes_.back().nextId != 0) {
    message = TranslateUtf8("egg: 다음 권이 없습니다 — 조각(.vol2.egg …)을 모두 같은 폴더에 두십시오.");
    return false;
  }
  return true;
}

std::uint64_t VolSource::ReadAt(std::uint64_t offset, void* buffer, std::uint64_t length) {
  auto* out = static_cast<unsigned char*>(buffer);
  std::uint64_t placed = 0;
  for (Volume& volume : volumes_) {
    if (placed == length) break;
    if (volume.bodyLength <= offset) {
      offset -= volume.bodyLength;
      continue;
    }
    if (!SeekFile(volume.file.get(), volume.bodyStart + offset)) break;
    std::uint64_t want = std::min(length - placed, volume.bodyLength - offset);
    std::size_t got = std::fread(out + placed, 1, static_cast<std::size_t>(want), volume.file.get());
    placed += got;
    if (got < want) break;
    offset = 0;
  }
  return placed;
}

bool WalkDirectory(Source& source, std::vector<Entry>& entries, std::string& message) {
  entries.clear();
  const std::uint64_t total = source.Size();
  const std::uint64_t allowance = total / 8 + 1024;
  Entry pending;
  bool havePending = false;
  bool nameless = false;
  auto flush = [&] {
    if (!havePending) return;
    if (!pending.name.empty()) {
      entries.push_back(pending);
    } else {
      nameless = true;
    }
    pending = Entry{};
    havePending = false;
  };

  std::uint64_t position = 0;
  std::uint64_t records = 0;
  while (position < total) {
    if (++records > allowance) {
      message = TranslateUtf8("egg: 구조가 끝나지 않는다(깨진 파일)");
      return false;
    }
    const std::string at = PositionText(position);
    std::uint32_t signature = 0;
    if (!ReadU32At(source, position, signature)) {
      message = FormatTranslatedUtf8("egg: %s 에서 잘렸다", at.c_str());
      return false;
    }
    if (signature == kEndMarker) {
      position += 4;
      continue;
    }
    if (signature == kFileHeader) {
      flush();
      unsigned char head[16];
      if (source.ReadAt(position, head, sizeof head) != sizeof head) {
        message = FormatTranslatedUtf8("egg: 파일 머리가 잘렸다(%s)", at.c_str());
        return false;
      }
      pending = Entry{};
      pending.size = Le64(head + 8);
      havePending = true;
      position += sizeof head;
      continue;
    }
    if (signature == kBlockHeader) {
      unsigned char head[18];
      if (source.ReadAt(position, head, sizeof head) != sizeof head) {
        message = FormatTranslatedUtf8("egg: 블록 머리가 잘렸다(%s)", at.c_str());
        return false;
      }
      if (!havePending) {
        message = FormatTranslatedUtf8("egg: 파일 머리 없는 블록(%s)", at.c_str());
        return false;
      }
      pending.hasBlock = true;
      pending.method = head[4];
      pending.packedSize = Le32(head + 10);
      pending.crc = Le32(head + 14);
      if (pending.size == 0) pending.size = Le32(head + 6);
      std::uint64_t dataStart = BlockDataStart(source, position, pending.packedSize, total);
      if (pending.packedSize > total || dataStart + pending.packedSize > total) {
        message = FormatTranslatedUtf8("egg: 블록이 파일 밖을 가리킨다(권이 모자랄 수 있습니다 · %s)",
                                       PositionText(dataStart).c_str());
        return false;
      }
      pending.dataOffset = dataStart;
      position = dataStart + pending.packedSize;
      continue;
    }

    // Anything else is a field: a 7-byte head (signature, flag, u16 size)
    // and its data.
    unsigned char head[7];
    if (source.ReadAt(position, head, sizeof head) != sizeof head) {
      message = FormatTranslatedUtf8("egg: 확장 필드가 잘렸다(%s)", at.c_str());
      return false;
    }
    const std::uint64_t size = Le16(head + 5);
    const std::uint64_t data = position + sizeof head;
    if (data + size > total) {
      message = FormatTranslatedUtf8("egg: 확장 필드가 파일 밖을 가리킨다(%s)", at.c_str());
      return false;
    }
    switch (signature) {
      case kFileNameField: {
        std::string name(static_cast<std::size_t>(size), '\0');
        if (size > 0 && source.ReadAt(data, name.data(), size) != size) {
          message = TranslateUtf8("egg: 이름이 잘렸다");
          return false;
        }
        std::replace(name.begin(), name.end(), '\\', '/');
        pending.folder = !name.empty() && name.back() == '/';
        pending.name = std::move(name);
        havePending = true;
        break;
      }
      case kWindowsInfoField: {
        if (size < 9) {
          message = FormatTranslatedUtf8("egg: 모르는 표식(%s)", at.c_str());
          return false;
        }
        unsigned char info[9];
        if (source.ReadAt(data, info, sizeof info) == sizeof info) pending.time = Le64(info);
        break;
      }
      case kEncryptionField:
        pending.encrypted = true;
        break;
      case kSplitField:
      case kSolidField:
      case kCommentField:
      case kSkippedField1:
      case kSkippedField2:
        break;
      case kVolumeSignature:
        message = FormatTranslatedUtf8("egg: 몸통 안에서 권 머리를 만났다 — 권 순서가 틀렸습니다(%s)", at.c_str());
        return false;
      default:
        message = FormatTranslatedUtf8("egg: 모르는 표식(%s)", at.c_str());
        return false;
    }
    position = data + size;
  }
  flush();
  if (nameless) {
    message = TranslateUtf8("egg: 이름 없는 항목이 있습니다(깨진 파일)");
    return false;
  }
  return true;
}

std::string NameToUtf8(const Entry& entry) { return Utf8OrLatin1(entry.name); }

}  // namespace egg
