// Seed inputs for the fuzz targets, from the fixture writer: small archives
// of every method and layout, and bare packed streams for the decoders.
#include "engine/readers/fuzz/fuzz_targets.h"
#include "engine/readers/tests/fixture_writer.h"

using fixture::AlzItem;
using fixture::EggItem;

std::vector<std::string> EggWalkSeeds() {
  std::vector<std::string> seeds;
  EggItem folder{"dir\\", ""};
  folder.block = false;
  for (int method : {fixture::kEggStored, fixture::kEggDeflate, fixture::kEggBzip2, fixture::kEggLzma}) {
    EggItem item{"dir\\f.txt", fixture::TextData(300, method), method};
    item.time = 133486382450000000ull;
    // The archive is built here, so the changes to item below reach only the second seed; the loop
    // yields two per method, eight in all.
    seeds.push_back(fixture::EggBody({folder, item}));
    item.markerAfterBlock = false;
    item.deflatePrefix = item.bzip2Prefix = true;
    seeds.push_back(fixture::EggBody({item, EggItem{"b", "xyz"}}));
  }
  EggItem encrypted{"e", "secret", fixture::kEggDeflate};
  encrypted.encrypted = true;
  EggItem azo{"a", "azo"};
  azo.method = fixture::kEggAzo;
  // FuzzEggWalk ignores what a decode returns, so a refusal of the encrypted entry doesn't keep
  // the azo one from being tried.
  seeds.push_back(fixture::EggBody({encrypted, azo}));
  return seeds;
}

std::vector<std::string> AlzWalkSeeds() {
  std::vector<std::string> seeds;
  AlzItem folder{"\xC7\xD1\xB1\xDB\\", ""};
  folder.width = 0;
  folder.attribute = 0x10;
  for (int method : {fixture::kAlzStored, fixture::kAlzDeflate, fixture::kAlzBzip2}) {
    for (unsigned width : {1u, 2u, 4u, 8u}) {
      AlzItem item{"f", fixture::TextData(200, width), method};
      item.width = width;
      seeds.push_back(fixture::AlzArchive({folder, item}));
    }
  }
  seeds.push_back(fixture::AlzArchive({AlzItem{"x", "y"}}, false));
  return seeds;
}

namespace {
// Lays out the 16-byte header FuzzDecoders reads, then packed. The zero bytes leave the folder and
// encrypted flags clear; size and CRC describe the unpacked data, only the last field the packed.
std::string DecoderSeed(int format, int method, const std::string& data, const std::string& packed) {
  return std::string(1, static_cast<char>(format)) + std::string(1, static_cast<char>(method)) +
         std::string(2, '\0') + fixture::Le32(static_cast<std::uint32_t>(data.size())) +
         fixture::Le32(fixture::Crc32(data)) + fixture::Le32(static_cast<std::uint32_t>(packed.size())) + packed;
}
}  // namespace

std::vector<std::string> DecoderSeeds() {
  std::string data = fixture::TextData(1000, 5);
  unsigned char props = 0;
  // Made before the list, since the LZMA seed needs the props byte this call leaves.
  std::string lzma = fixture::Lzma(data, 1u << 16, false, props);
  // Method numbers belong to the format: 1 goes with raw deflate for EGG but bzip2 for ALZ, and 2
  // the other way round. The LZMA prefix is given with its length, as a plain literal would end at
  // its zero byte.
  return {
      DecoderSeed(0, 0, data, data),
      DecoderSeed(0, 1, data, fixture::RawDeflate(data)),
      DecoderSeed(0, 2, data, fixture::Bzip2(data)),
      DecoderSeed(0, 4, data,
                  std::string("\x09\x14\x05\x00", 4) + std::string(1, static_cast<char>(props)) + fixture::Le32(1u << 16) +
                      lzma),
      DecoderSeed(1, 0, data, data),
      DecoderSeed(1, 1, data, fixture::Bzip2(data)),
      DecoderSeed(1, 2, data, fixture::RawDeflate(data)),
  };
}
