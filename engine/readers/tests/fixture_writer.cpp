/*
 * Turns lists of items into whole EGG or ALZ archives held in memory as strings. The compressors
 * and the CRC work on an item's data, the little-endian helpers turn numbers into bytes, and the
 * archive writers join both into records in item order. An item's optional values replace what
 * would otherwise be computed, so a record can contradict its data. Multi-volume sets are made
 * afterwards by cutting the finished bytes, so a cut can fall inside a record. No state is kept
 * between calls, and a compressor that fails throws.
 */
#include "engine/readers/tests/fixture_writer.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <random>
#include <stdexcept>

namespace fixture {

// Empty data skips the loop and yields 0, zlib's starting value.
std::uint32_t Crc32(const std::string& data) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes at most uInt at a time.
  std::size_t done = 0;
  while (done < data.size()) {
    // Steps of 1 GiB fit uInt: 2.5 GiB goes through as 1, 1 and 0.5 GiB, each call continuing from
    // the previous crc.
    std::size_t n = std::min<std::size_t>(data.size() - done, 1u << 30);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data() + done), static_cast<uInt>(n));
    done += n;
  }
  return static_cast<std::uint32_t>(crc);
}

std::string RawDeflate(const std::string& data, int level) {
  z_stream z{};
  // Negative window bits select a 32 KiB window without zlib's header and checksum trailer, so the
  // archive record has to carry the CRC itself.
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflate");
  // The bound depends on the level and window just set, so it is asked for after initialisation.
  // It leaves room for the single Z_FINISH call below to complete.
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string Bzip2(const std::string& data, int blockSize) {
  // bzip2 can grow its input slightly, hence the extra 1% and the fixed reserve: 1000 bytes get a
  // buffer of 2034. The call then overwrites length with the size really used.
  unsigned int length = static_cast<unsigned int>(data.size() + data.size() / 100 + 1024);
  std::string out(length, '\0');
  if (BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(data.data()),
                               static_cast<unsigned int>(data.size()), blockSize, 0, 0) != BZ_OK) {
    throw std::runtime_error("bzip2");
  }
  out.resize(length);
  return out;
}

std::string Lzma(const std::string& data, std::uint32_t dictionary, bool endMarker, unsigned char& props) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 6);
  // Set after the preset, which fills in the whole structure and would overwrite an earlier
  // dictionary size.
  options.dict_size = dictionary;
  lzma_filter filters[2];
#ifdef LZMA_FILTER_LZMA1EXT
  filters[0].id = LZMA_FILTER_LZMA1EXT;
  options.ext_flags = endMarker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
  options.ext_size_low = static_cast<std::uint32_t>(data.size());
  options.ext_size_high = static_cast<std::uint32_t>(static_cast<std::uint64_t>(data.size()) >> 32);
#else
  // Without the extended filter the marker can't be left out, so the call throws instead of
  // returning a stream the caller did not ask for.
  if (!endMarker) throw std::runtime_error("this liblzma always writes the end marker");
  filters[0].id = LZMA_FILTER_LZMA1;
#endif
  filters[0].options = &options;
  // Ends the filter array; the encoder reads entries until it meets this id.
  filters[1].id = LZMA_VLI_UNKNOWN;
  filters[1].options = nullptr;
  // Packs the three literal and position settings into one byte. Preset 6 has pb 2, lp 0 and lc 3,
  // so this gives (2 * 5 + 0) * 9 + 3 = 93, or 0x5D.
  props = static_cast<unsigned char>((options.pb * 5 + options.lp) * 9 + options.lc);
  lzma_stream z = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&z, filters) != LZMA_OK) throw std::runtime_error("lzma");
  std::string out(data.size() + data.size() / 2 + 4096, '\0');
  z.next_in = reinterpret_cast<const uint8_t*>(data.data());
  z.avail_in = data.size();
  z.next_out = reinterpret_cast<uint8_t*>(out.data());
  z.avail_out = out.size();
  lzma_ret r = lzma_code(&z, LZMA_FINISH);
  // A buffer that proved too small would also end here, because the encoder would return LZMA_OK
  // with output still pending.
  if (r != LZMA_STREAM_END) throw std::runtime_error("lzma");
  out.resize(z.total_out);
  lzma_end(&z);
  return out;
}

std::string Le16(std::uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
// The cast keeps the low half, which goes first: 0x12345678 becomes 78 56 34 12.
std::string Le32(std::uint32_t v) { return Le16(static_cast<std::uint16_t>(v)) + Le16(static_cast<std::uint16_t>(v >> 16)); }
std::string Le64(std::uint64_t v) { return Le32(static_cast<std::uint32_t>(v)) + Le32(static_cast<std::uint32_t>(v >> 32)); }

namespace {

constexpr std::uint32_t kEgga = 0x41474745;
constexpr std::uint32_t kFileHeader = 0x0A8590E3;
constexpr std::uint32_t kNameField = 0x0A8591AC;
constexpr std::uint32_t kWindowsInfo = 0x2C86950B;
constexpr std::uint32_t kEncryption = 0x08D1470F;
constexpr std::uint32_t kBlockHeader = 0x02B50C13;
constexpr std::uint32_t kEnd = 0x08E28222;
constexpr std::uint32_t kSplit = 0x24F5A262;

// Layout is signature, a zero byte, a two-byte length, then the data, so 12 bytes of data make a
// 19-byte field. The length holds at most 65535.
std::string Field(std::uint32_t signature, const std::string& data) {
  return Le32(signature) + std::string(1, '\0') + Le16(static_cast<std::uint16_t>(data.size())) + data;
}

std::string EggPacked(const EggItem& item) {
  // Replaced bytes are used whatever the method is, while the block header still names
  // item.method.
  if (item.packed) return *item.packed;
  switch (item.method) {
    case kEggStored:
      return item.data;
    case kEggDeflate: {
      std::string raw = RawDeflate(item.data);
      // The explicit length 4 keeps the zero bytes; without it the string would end after 0x06.
      return item.deflatePrefix ? std::string("\x06\x00\x00\x00", 4) + raw : raw;
    }
    case kEggBzip2: {
      std::string raw = Bzip2(item.data);
      return item.bzip2Prefix ? std::string("\x01\x02\x03\x04", 4) + raw : raw;
    }
    case kEggLzma: {
      unsigned char props = 0;
      std::string raw = Lzma(item.data, item.lzmaDictionary, item.lzmaEndMarker, props);
      // Two bytes of version, the property length, coder byte, dictionary.
      return std::string("\x09\x14", 2) + Le16(item.lzmaPropertyBytes) + std::string(1, static_cast<char>(props)) +
             Le32(item.lzmaDictionary) + raw;
    }
    // Methods without an encoder here, kEggAzo among them, put the plain data under their own
    // method number.
    default:
      return item.data;
  }
}

}  // namespace

std::string EggBody(const std::vector<EggItem>& items) {
  std::string body;
  std::uint32_t fileId = 0;
  for (const EggItem& item : items) {
    body += Le32(kFileHeader) + Le32(fileId++) + Le64(item.fileLength.value_or(item.data.size()));
    if (item.nameField) body += Field(kNameField, item.name);
    if (item.time != 0) body += Field(kWindowsInfo, Le64(item.time) + std::string(1, '\x20'));
    if (item.encrypted) body += Field(kEncryption, std::string(12, '\x01'));
    body += Le32(kEnd);
    if (!item.block) continue;
    std::string packed = EggPacked(item);
    // Repeated blocks are identical, and the file header's length does not grow with them: two
    // blocks of 100 bytes still declare 100 unless fileLength is set.
    for (int b = 0; b < item.blocks; ++b) {
      body += Le32(kBlockHeader) + std::string(1, static_cast<char>(item.method)) + std::string(1, '\0') +
              Le32(item.unpacked.value_or(static_cast<std::uint32_t>(item.data.size()))) +
              Le32(static_cast<std::uint32_t>(packed.size())) + Le32(item.crc.value_or(Crc32(item.data)));
      if (item.markerAfterBlock) body += Le32(kEnd);
      body += packed;
    }
  }
  body += Le32(kEnd);
  return body;
}

std::string EggVolumeHeader(std::uint32_t id, bool splitField, std::uint32_t previous, std::uint32_t next) {
  std::string header = Le32(kEgga) + Le16(0x0100) + Le32(id) + Le32(0);
  if (splitField) header += Field(kSplit, Le32(previous) + Le32(next));
  return header + Le32(kEnd);
}

std::string EggArchive(const std::vector<EggItem>& items, std::uint32_t id) {
  return EggVolumeHeader(id, false, 0, 0) + EggBody(items);
}

std::vector<std::string> EggVolumes(const std::string& body, const std::vector<std::size_t>& cuts,
                                    std::uint32_t firstId) {
  std::vector<std::string> pieces = SplitBytes(body, cuts);
  std::vector<std::string> volumes;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::uint32_t id = firstId + static_cast<std::uint32_t>(i);
    // Zero means no neighbour. Four volumes from id 500 carry the pairs (0, 501), (500, 502),
    // (501, 503) and (502, 0).
    std::uint32_t previous = i == 0 ? 0 : id - 1;
    std::uint32_t next = i + 1 == pieces.size() ? 0 : id + 1;
    volumes.push_back(EggVolumeHeader(id, true, previous, next) + pieces[i]);
  }
  return volumes;
}

std::string AlzArchive(const std::vector<AlzItem>& items, bool endMarker) {
  std::string out = Le32(0x015A4C41) + std::string("\x0A\x00\x01\x00", 4);
  for (const AlzItem& item : items) {
    // The size-field width sits in the high four bits of the flag byte and encryption in the
    // lowest: width 4 with encryption gives 0x41.
    out += Le32(0x015A4C42) + Le16(static_cast<std::uint16_t>(item.name.size())) +
           std::string(1, static_cast<char>(item.attribute)) + Le32(item.dosTime) +
           std::string(1, static_cast<char>((item.width << 4) | (item.encrypted ? 1 : 0))) + std::string(1, '\0');
    // With width 0 the record has no method, CRC or sizes, so the name follows the fixed head
    // directly.
    if (item.width == 0) {
      out += item.name;
      continue;
    }
    std::string packed;
    if (item.packed) {
      packed = *item.packed;
    } else if (item.method == kAlzDeflate) {
      packed = RawDeflate(item.data);
    } else if (item.method == kAlzBzip2) {
      packed = Bzip2(item.data);
    } else {
      packed = item.data;
    }
    // Writes the low item.width bytes, lowest first. A value too large for the width loses its
    // upper bytes: 300 in one byte becomes 0x2C.
    auto sized = [&](std::uint64_t v) {
      std::string bytes;
      for (unsigned i = 0; i < item.width; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
      return bytes;
    };
    out += std::string(1, static_cast<char>(item.method)) + std::string(1, '\0') +
           Le32(item.crc.value_or(Crc32(item.data))) + sized(packed.size()) +
           sized(item.size.value_or(item.data.size())) + item.name + packed;
  }
  out += Le32(0x015A4C43);
  if (endMarker) out += std::string(8, '\0') + Le32(0x025A4C43);
  return out;
}

// The head is copied from the archive's own first 8 bytes. The last part gets no tail, since it
// already holds the archive's ending.
std::vector<std::string> AlzParts(const std::string& archive, const std::vector<std::size_t>& cuts) {
  std::vector<std::string> parts = SplitBytes(archive, cuts);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) parts[i] = archive.substr(0, 8) + parts[i];
    if (i + 1 < parts.size()) parts[i] += Le32(0x015A4C43) + std::string(8, '\0') + Le32(0x025A4C43);
  }
  return parts;
}

// Gives one piece more than there are cuts: 10 bytes cut at 3 and 7 become pieces of 3, 4 and 3.
// Cuts must not decrease or pass the end.
std::vector<std::string> SplitBytes(const std::string& bytes, const std::vector<std::size_t>& cuts) {
  std::vector<std::string> pieces;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    pieces.push_back(bytes.substr(from, cut - from));
    from = cut;
  }
  pieces.push_back(bytes.substr(from));
  return pieces;
}

std::string TextData(std::size_t size, unsigned seed) {
  // The modulus in the loop below must equal the number of words here.
  static const char* const kWords[] = {"archive ", "quorbit ", "volume ", "entry ", "deflate\n", "한글 ", "data ", "42 "};
  std::mt19937 random(seed);
  std::string out;
  out.reserve(size + 16);
  while (out.size() < size) out += kWords[random() % 8];
  // Trims the last word to the exact size, which can split a Korean character.
  out.resize(size);
  return out;
}

std::string NoiseData(std::size_t size, unsigned seed) {
  // The standard fixes this generator's sequence, so a seed gives the same bytes on every
  // platform.
  std::mt19937 random(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random() & 0xFF);
  return out;
}

}  // namespace fixture
