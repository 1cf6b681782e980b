// Builds EGG and ALZ archives byte by byte for the readers' tests, from the
// record layouts of the two formats (not from the readers' code), with
// payloads compressed by zlib, libbzip2 and liblzma directly. Every knob
// that a damaged or unusual archive needs is a field here, so tests can
// describe the archive they want instead of patching bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fixture {

std::uint32_t Crc32(const std::string& data);  // zlib's
std::string RawDeflate(const std::string& data, int level = 6);
std::string Bzip2(const std::string& data, int blockSize = 9);
// Raw LZMA1 data (no header). Without an end marker the reader must know
// the size; `props` receives the coder byte, `dictionary` is stored as
// given in the properties.
std::string Lzma(const std::string& data, std::uint32_t dictionary, bool endMarker, unsigned char& props);

std::string Le16(std::uint16_t v);
std::string Le32(std::uint32_t v);
std::string Le64(std::uint64_t v);

// ---- EGG ----------------------------------------------------------------

enum EggMethod : int { kEggStored = 0, kEggDeflate = 1, kEggBzip2 = 2, kEggAzo = 3, kEggLzma = 4 };

struct EggItem {
  EggItem(std::string n, std::string d, int m = 0) : name(std::move(n)), data(std::move(d)), method(m) {}
  std::string name;  // stored bytes; a folder ends with "\" or "/"
  std::string data;  // unpacked content
  int method = kEggStored;
  bool block = true;               // folders usually have none
  bool markerAfterBlock = true;    // end marker between block head and data
  bool deflatePrefix = false;      // 4 bytes (first 0x06) before Deflate data
  bool bzip2Prefix = false;        // 4 bytes before "BZh"
  std::uint32_t lzmaDictionary = 1u << 16;
  bool lzmaEndMarker = false;
  std::uint16_t lzmaPropertyBytes = 5;     // the declared property length
  std::uint64_t time = 0;                  // Windows info field when not 0
  bool encrypted = false;                  // adds an encryption field
  bool nameField = true;
  std::optional<std::string> packed;        // replaces the packed bytes
  std::optional<std::uint32_t> crc;         // replaces the block's CRC
  std::optional<std::uint64_t> fileLength;  // replaces the file header's length
  std::optional<std::uint32_t> unpacked;    // replaces the block's unpacked size
  int blocks = 1;                           // >1 repeats the block (same data)
};

// The logical stream: every item's records, then a closing end marker.
std::string EggBody(const std::vector<EggItem>& items);
// A volume header: signature, version, id, reserved, an optional split
// field, end marker.
std::string EggVolumeHeader(std::uint32_t id, bool splitField, std::uint32_t previous, std::uint32_t next);
// A single-volume archive (no split field).
std::string EggArchive(const std::vector<EggItem>& items, std::uint32_t id = 0x12345678);
// Cuts a logical stream at `cuts` (increasing, inside the body) into
// volumes, each with its own header; ids are firstId, firstId + 1, ...
std::vector<std::string> EggVolumes(const std::string& body, const std::vector<std::size_t>& cuts,
                                    std::uint32_t firstId);

// ---- ALZ ----------------------------------------------------------------

enum AlzMethod : int { kAlzStored = 0, kAlzBzip2 = 1, kAlzDeflate = 2 };

struct AlzItem {
  AlzItem(std::string n, std::string d, int m = 0) : name(std::move(n)), data(std::move(d)), method(m) {}
  std::string name;  // stored bytes (code page 949 for Korean names)
  std::string data;
  int method = kAlzStored;
  unsigned width = 4;  // bytes of each size field; 0: no data at all
  unsigned char attribute = 0x20;
  std::uint32_t dosTime = 0x5A8C6B20;  // 2025-04-12 13:25:00
  bool encrypted = false;
  std::optional<std::string> packed;
  std::optional<std::uint32_t> crc;
  std::optional<std::uint64_t> size;
};

// Archive header, the local file records, then the central directory
// signature with its end marker.
std::string AlzArchive(const std::vector<AlzItem>& items, bool endMarker = true);

// A multi-part set of an ALZ archive cut at `cuts`: every part after the
// first gets an 8-byte head, every part before the last a 16-byte tail.
std::vector<std::string> AlzParts(const std::string& archive, const std::vector<std::size_t>& cuts);

// The pieces of `bytes` cut at `cuts`.
std::vector<std::string> SplitBytes(const std::string& bytes, const std::vector<std::size_t>& cuts);

// Test data: compressible text-like bytes, or incompressible ones.
std::string TextData(std::size_t size, unsigned seed = 1);
std::string NoiseData(std::size_t size, unsigned seed = 1);

}  // namespace fixture
