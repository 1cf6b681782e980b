#include "engine/readers/entry_decoders.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "catalogue/translator.h"

namespace {

constexpr std::size_t kFeedBytes = 65536;
constexpr std::size_t kOutputBytes = 262144;
constexpr std::uint32_t kSmallestLzmaDictionary = 1u << 12;
constexpr std::uint32_t kLargestLzmaDictionary = 1u << 27;

// What can go wrong while decoding; each format words it with its own
// prefix (EggText, AlzText).
enum class Failure {
  Encrypted,
  EmptyWithCrc,
  NoData,
  Azo,
  StoredShort,
  DataCut,
  CrcDiffers,
  BlockTooShort,
  LzmaHeader,
  LzmaProperties,
  Bzip2Header,
  UnknownMethod,
  NoMemory,
  StreamOpen,
  Decode,
  Corrupt,
  SizeDiffers,
};

struct FailureArgs {
  FailureArgs(std::string a, std::string b = {}, unsigned long long g = 0, unsigned long long w = 0)
      : first(std::move(a)), second(std::move(b)), got(g), want(w) {}
  std::string first;   // entry name, or the library's text
  std::string second;  // for the two-text messages
  unsigned long long got = 0;
  unsigned long long want = 0;
};

std::string EggText(Failure failure, const FailureArgs& a) {
  const char* first = a.first.c_str();
  const char* second = a.second.c_str();
  switch (failure) {
    case Failure::Encrypted:
      return FormatTranslatedUtf8("egg: 암호가 걸린 항목입니다(아직 지원하지 않습니다): %s", first);
    case Failure::EmptyWithCrc:
      return FormatTranslatedUtf8("egg: 빈 항목인데 검사값이 0 이 아닙니다(깨진 파일): %s", first);
    case Failure::NoData:
      return FormatTranslatedUtf8("egg: 자료 블록이 없습니다(잘린 파일일 수 있습니다): %s", first);
    case Failure::Azo:
      return FormatTranslatedUtf8("egg: 이 항목은 «AZO»(알집 고유 압축)로 눌려 있어 풀 수 없습니다: %s", first);
    case Failure::StoredShort:
      return FormatTranslatedUtf8("egg: 저장된 자료가 짧습니다(잘린 파일): %s", first);
    case Failure::DataCut:
      return FormatTranslatedUtf8("egg: 자료가 잘렸습니다: %s", first);
    case Failure::CrcDiffers:
      return FormatTranslatedUtf8("egg: 검사값(CRC)이 다릅니다 — 파일이 손상됐습니다: %s", first);
    case Failure::BlockTooShort:
      return FormatTranslatedUtf8("egg: 블록이 너무 짧습니다: %s", first);
    case Failure::LzmaHeader:
      return FormatTranslatedUtf8("egg: LZMA 머리를 알아볼 수 없습니다: %s", first);
    case Failure::LzmaProperties:
      return FormatTranslatedUtf8("egg: LZMA 속성이 이상합니다: %s", first);
    case Failure::Bzip2Header:
      return FormatTranslatedUtf8("egg: Bzip2 머리를 알아볼 수 없습니다: %s", first);
    case Failure::UnknownMethod:
      return FormatTranslatedUtf8("egg: 모르는 압축 방식(%s): %s", first, second);
    case Failure::NoMemory:
      return TranslateUtf8("egg: 메모리가 모자랍니다");
    case Failure::StreamOpen:
      return FormatTranslatedUtf8("egg: 스트림을 열지 못했습니다: %s", first);
    case Failure::Decode:
      return FormatTranslatedUtf8("egg: 자료를 풀지 못했습니다(%s): %s", first, second);
    case Failure::Corrupt:
      return FormatTranslatedUtf8("egg: 자료가 손상됐습니다: %s", first);
    case Failure::SizeDiffers:
      return FormatTranslatedUtf8("egg: 푼 크기가 다릅니다(%llu != %llu): %s", a.got, a.want, first);
  }
  return {};
}

// ALZ has no AZO, block-size or LZMA cases; they never reach here.
std::string AlzText(Failure failure, const FailureArgs& a) {
  const char* first = a.first.c_str();
  const char* second = a.second.c_str();
  switch (failure) {
    case Failure::Encrypted:
      return FormatTranslatedUtf8("alz: 암호가 걸린 항목입니다(아직 지원하지 않습니다): %s", first);
    case Failure::EmptyWithCrc:
      return FormatTranslatedUtf8("alz: 빈 항목인데 검사값이 0 이 아닙니다(깨진 파일): %s", first);
    case Failure::NoData:
      return FormatTranslatedUtf8("alz: 자료가 없습니다(잘린 파일일 수 있습니다): %s", first);
    case Failure::StoredShort:
      return FormatTranslatedUtf8("alz: 저장된 자료가 짧습니다(잘린 파일): %s", first);
    case Failure::DataCut:
      return FormatTranslatedUtf8("alz: 자료가 잘렸습니다: %s", first);
    case Failure::CrcDiffers:
      return FormatTranslatedUtf8("alz: 검사값(CRC)이 다릅니다 — 파일이 손상됐습니다: %s", first);
    case Failure::Bzip2Header:
      return FormatTranslatedUtf8("alz: Bzip2 머리를 알아볼 수 없습니다: %s", first);
    case Failure::UnknownMethod:
      return FormatTranslatedUtf8("alz: 모르는 압축 방식(%s): %s", first, second);
    case Failure::NoMemory:
      return TranslateUtf8("alz: 메모리가 모자랍니다");
    case Failure::StreamOpen:
      return FormatTranslatedUtf8("alz: 스트림을 열지 못했습니다: %s", first);
    case Failure::Decode:
      return FormatTranslatedUtf8("alz: 자료를 풀지 못했습니다(%s): %s", first, second);
    case Failure::Corrupt:
      return FormatTranslatedUtf8("alz: 자료가 손상됐습니다: %s", first);
    case Failure::SizeDiffers:
      return FormatTranslatedUtf8("alz: 푼 크기가 다릅니다(%llu != %llu): %s", a.got, a.want, first);
    case Failure::Azo:
    case Failure::BlockTooShort:
    case Failure::LzmaHeader:
    case Failure::LzmaProperties:
      break;
  }
  return {};
}

using TextOf = std::string (*)(Failure, const FailureArgs&);

// One entry as the shared decoding steps see it.
struct Job {
  egg::Source& source;
  const DataSink& sink;
  TextOf text;
  std::string name;        // as shown in messages
  std::string methodName;  // as shown in messages
  std::uint64_t size;
  std::uint32_t crc;
  std::string& message;

  // Messages about the entry itself show its name.
  bool Fail(Failure failure) { return Fail(failure, FailureArgs{name}); }
  bool Fail(Failure failure, const FailureArgs& args) {
    message = text(failure, args);
    return false;
  }
};

// Copies `size` bytes from `start` to the sink and proves their CRC.
bool CopyStored(Job& job, std::uint64_t start) {
  std::vector<unsigned char> buffer(kFeedBytes);
  std::uint32_t crc = 0xFFFFFFFFu;
  std::uint64_t position = start;
  std::uint64_t left = job.size;
  while (left > 0) {
    std::uint64_t want = std::min<std::uint64_t>(left, buffer.size());
    std::uint64_t got = job.source.ReadAt(position, buffer.data(), want);
    if (got == 0) return job.Fail(Failure::DataCut);
    crc = Crc32Update(crc, buffer.data(), static_cast<std::size_t>(got));
    if (!job.sink(buffer.data(), static_cast<std::size_t>(got))) return true;
    position += got;
    left -= got;
  }
  if (~crc != job.crc) return job.Fail(Failure::CrcDiffers);
  return true;
}

// What the library's read callback hands out: the synthetic header, the
// packed bytes read from the source, then the synthetic trailer.
struct PackedFeed {
  egg::Source* source = nullptr;
  std::uint64_t position = 0;
  std::uint64_t remaining = 0;
  std::string header;
  std::string trailer;
  std::size_t headerSent = 0;
  std::size_t trailerSent = 0;
  std::vector<unsigned char> buffer = std::vector<unsigned char>(kFeedBytes);
};

la_ssize_t FeedPackedStream(struct archive*, void* client, const void** bytes) {
  auto* feed = static_cast<PackedFeed*>(client);
  if (feed->headerSent < feed->header.size()) {
    *bytes = feed->header.data() + feed->headerSent;
    std::size_t n = feed->header.size() - feed->headerSent;
    feed->headerSent = feed->header.size();
    return static_cast<la_ssize_t>(n);
  }
  if (feed->remaining > 0) {
    std::uint64_t want = std::min<std::uint64_t>(feed->remaining, feed->buffer.size());
    std::uint64_t got = feed->source->ReadAt(feed->position, feed->buffer.data(), want);
    if (got == 0) {
      // A cut-off source ends the stream here; the trailer would only
      // pretend the data were complete.
      feed->remaining = 0;
      feed->trailerSent = feed->trailer.size();
      return 0;
    }
    feed->position += got;
    feed->remaining -= got;
    *bytes = feed->buffer.data();
    return static_cast<la_ssize_t>(got);
  }
  if (feed->trailerSent < feed->trailer.size()) {
    *bytes = feed->trailer.data() + feed->trailerSent;
    std::size_t n = feed->trailer.size() - feed->trailerSent;
    feed->trailerSent = feed->trailer.size();
    return static_cast<la_ssize_t>(n);
  }
  return 0;
}

struct ArchiveFree {
  void operator()(struct archive* a) const { archive_read_free(a); }
};

std::string LibraryText(struct archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? text : "";
}

// Enables exactly one decompression filter and forces it onto the stream.
// Forcing (instead of letting the library bid) matters twice over: the
// packed bytes come from the archive, so bidding could pick a filter that
// runs an outside program, and an entry whose content is itself a gzip,
// bzip2 or .lzma file would otherwise be decompressed a second time.
// A filter that would need an outside program (a library built without the
// compression back end) answers with a warning; that is refused as well.
int EnableFilter(struct archive* a, int filter) {
  int supported = ARCHIVE_FATAL;
  switch (filter) {
    case ARCHIVE_FILTER_GZIP:
      supported = archive_read_support_filter_gzip(a);
      break;
    case ARCHIVE_FILTER_BZIP2:
      supported = archive_read_support_filter_bzip2(a);
      break;
    case ARCHIVE_FILTER_LZMA:
      supported = archive_read_support_filter_lzma(a);
      break;
  }
  if (supported != ARCHIVE_OK) return supported == ARCHIVE_WARN ? ARCHIVE_FATAL : supported;
  return archive_read_append_filter(a, filter);
}

bool RunLibrary(Job& job, PackedFeed& feed, int filter) {
  std::unique_ptr<struct archive, ArchiveFree> reader(archive_read_new());
  if (!reader) return job.Fail(Failure::NoMemory);
  struct archive* a = reader.get();
  if (archive_read_support_format_raw(a) != ARCHIVE_OK || EnableFilter(a, filter) != ARCHIVE_OK ||
      archive_read_open(a, &feed, nullptr, FeedPackedStream, nullptr) != ARCHIVE_OK) {
    return job.Fail(Failure::StreamOpen, {LibraryText(a)});
  }
  struct archive_entry* header = nullptr;
  if (archive_read_next_header(a, &header) != ARCHIVE_OK) {
    return job.Fail(Failure::Decode, {job.methodName, LibraryText(a)});
  }
  std::vector<unsigned char> output(kOutputBytes);
  std::uint32_t crc = 0xFFFFFFFFu;
  std::uint64_t total = 0;
  for (;;) {
    la_ssize_t n = archive_read_data(a, output.data(), output.size());
    if (n < 0) {
      // The library leaves some failures without a text (a stream that ends
      // before its trailer, for one); the entry's name then says what broke.
      std::string text = LibraryText(a);
      return job.Fail(Failure::Corrupt, {text.empty() ? job.name : text});
    }
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    crc = Crc32Update(crc, output.data(), static_cast<std::size_t>(n));
    if (!job.sink(output.data(), static_cast<std::size_t>(n))) return true;
  }
  reader.reset();
  if (total != job.size) {
    FailureArgs args{job.name, {}, static_cast<unsigned long long>(total), static_cast<unsigned long long>(job.size)};
    return job.Fail(Failure::SizeDiffers, args);
  }
  if (~crc != job.crc) return job.Fail(Failure::CrcDiffers);
  return true;
}

void AppendLe32(std::string& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
void AppendLe64(std::string& bytes, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The gzip framing around raw Deflate data: a fixed 10-byte member head and
// the CRC-32 and size of the unpacked data as its trailer.
void FrameAsGzip(PackedFeed& feed, std::uint32_t crc, std::uint64_t size) {
  static const char kGzipHead[10] = {0x1F, static_cast<char>(0x8B), 0x08, 0, 0, 0, 0, 0, 0, static_cast<char>(0xFF)};
  feed.header.assign(kGzipHead, sizeof kGzipHead);
  feed.trailer.clear();
  AppendLe32(feed.trailer, crc);
  AppendLe32(feed.trailer, static_cast<std::uint32_t>(size & 0xFFFFFFFFu));
}

void SetPackedRange(PackedFeed& feed, egg::Source& source, std::uint64_t dataOffset, std::uint64_t packedSize,
                    std::uint64_t skip) {
  feed.source = &source;
  feed.position = dataOffset + skip;
  feed.remaining = packedSize > skip ? packedSize - skip : 0;
}

bool IsBzh(const unsigned char* p) { return p[0] == 'B' && p[1] == 'Z' && p[2] == 'h'; }

}  // namespace

std::uint32_t Crc32Update(std::uint32_t crc, const void* data, std::size_t size) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

namespace egg {

std::string MethodName(std::uint32_t method) {
  switch (method) {
    case 0:
      return TranslateUtf8("저장");
    case 1:
      return "Deflate";
    case 2:
      return "Bzip2";
    case 3:
      return TranslateUtf8("AZO(알집 고유)");
    case 4:
      return "LZMA";
    default:
      return TranslateUtf8("알 수 없음");
  }
}

bool DecodeEntry(Source& source, const Entry& entry, const DataSink& sink, std::string& message) {
  Job job{source, sink, EggText, entry.name, MethodName(entry.method), entry.size, entry.crc, message};
  if (entry.encrypted) return job.Fail(Failure::Encrypted);
  if (entry.folder) return true;
  if (entry.size == 0) return entry.crc == 0 ? true : job.Fail(Failure::EmptyWithCrc);
  if (!entry.hasBlock) return job.Fail(Failure::NoData);
  if (entry.method == 3) return job.Fail(Failure::Azo);

  if (entry.method == 0) {
    // The data are the last `size` bytes of the packed area.
    if (entry.packedSize < entry.size) return job.Fail(Failure::StoredShort);
    return CopyStored(job, entry.dataOffset + (entry.packedSize - entry.size));
  }
  if (entry.method != 1 && entry.method != 2 && entry.method != 4) {
    return job.Fail(Failure::UnknownMethod, {job.methodName, entry.name});
  }

  unsigned char probe[16] = {};
  // The probe may run past a small block into what follows it; only a
  // block that is itself short and has nothing after it is too short. (A
  // deflated file of a byte or two packs into fewer than 8 bytes, and at
  // the end of the stream only the closing end marker follows it.)
  const std::uint64_t probed = source.ReadAt(entry.dataOffset, probe, sizeof probe);
  if (probed < 8 && probed < entry.packedSize) return job.Fail(Failure::BlockTooShort);
  PackedFeed feed;
  int filter = ARCHIVE_FILTER_NONE;
  std::uint64_t skip = 0;
  if (entry.method == 1) {
    // A first byte whose block type reads as the reserved 11 cannot start
    // Deflate data: four bytes of another kind come first.
    unsigned low = probe[0] & 7;
    skip = (low == 6 || low == 7) ? 4 : 0;
    FrameAsGzip(feed, entry.crc, entry.size);
    filter = ARCHIVE_FILTER_GZIP;
  } else if (entry.method == 2) {
    if (IsBzh(probe)) {
      skip = 0;
    } else if (IsBzh(probe + 4)) {
      skip = 4;
    } else {
      return job.Fail(Failure::Bzip2Header);
    }
    filter = ARCHIVE_FILTER_BZIP2;
  } else {
    // Two bytes, the u16 length of the properties, the properties (the
    // coder byte and the dictionary size), then the LZMA data. The library
    // takes .lzma headers with power-of-two dictionaries only; decoding
    // with the next larger one gives the same bytes, so the header carries
    // that. Anything but the five classic property bytes, or a dictionary
    // beyond what the library accepts, is not read at all.
    std::uint16_t propertyBytes = Le16(probe + 2);
    if (propertyBytes != 5 || 4u + propertyBytes > probed) return job.Fail(Failure::LzmaHeader);
    if (probe[4] > 0xE0) return job.Fail(Failure::LzmaProperties);
    std::uint32_t dictionary = Le32(probe + 5);
    if (dictionary > kLargestLzmaDictionary) return job.Fail(Failure::LzmaHeader);
    std::uint32_t rounded = kSmallestLzmaDictionary;
    while (rounded < dictionary) rounded <<= 1;
    feed.header.push_back(static_cast<char>(probe[4]));
    AppendLe32(feed.header, rounded);
    AppendLe64(feed.header, entry.size);
    skip = 4 + propertyBytes;
    filter = ARCHIVE_FILTER_LZMA;
  }
  SetPackedRange(feed, source, entry.dataOffset, entry.packedSize, skip);
  return RunLibrary(job, feed, filter);
}

}  // namespace egg

namespace alz {

std::string MethodName(std::uint32_t method) {
  switch (method) {
    case 0:
      return TranslateUtf8("저장");
    case 1:
      return "Bzip2";
    case 2:
      return "Deflate";
    default:
      return TranslateUtf8("알 수 없음");
  }
}

bool DecodeEntry(egg::Source& source, const Entry& entry, const DataSink& sink, std::string& message) {
  Job job{source, sink, AlzText, NameToUtf8(entry), MethodName(entry.method), entry.size, entry.crc, message};
  if (entry.encrypted) return job.Fail(Failure::Encrypted);
  if (entry.folder) return true;
  if (entry.size == 0) return entry.crc == 0 ? true : job.Fail(Failure::EmptyWithCrc);
  if (!entry.hasData) return job.Fail(Failure::NoData);

  if (entry.method == 0) {
    if (entry.packedSize < entry.size) return job.Fail(Failure::StoredShort);
    return CopyStored(job, entry.dataOffset);
  }
  PackedFeed feed;
  int filter = ARCHIVE_FILTER_NONE;
  if (entry.method == 2) {
    FrameAsGzip(feed, entry.crc, entry.size);
    filter = ARCHIVE_FILTER_GZIP;
  } else if (entry.method == 1) {
    unsigned char probe[3];
    if (source.ReadAt(entry.dataOffset, probe, sizeof probe) != sizeof probe || !IsBzh(probe)) {
      return job.Fail(Failure::Bzip2Header);
    }
    filter = ARCHIVE_FILTER_BZIP2;
  } else {
    return job.Fail(Failure::UnknownMethod, {job.methodName, job.name});
  }
  SetPackedRange(feed, source, entry.dataOffset, entry.packedSize, 0);
  return RunLibrary(job, feed, filter);
}

}  // namespace alz
