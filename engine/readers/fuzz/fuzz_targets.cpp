/*
 * Runs the readers on arbitrary bytes held in memory and ignores what they answer, so a finding is
 * a crash, a hang or a sanitizer report. The two walks list a directory and decode its entries;
 * FuzzDecoders builds one entry from a header and skips the walk. CappedSink counts the output and
 * drops it, with one total per input shared by its entries.
 */
#include "engine/readers/fuzz/fuzz_targets.h"

#include "engine/readers/entry_decoders.h"
#include "engine/readers/tests/memory_source.h"

namespace {

// Decoding stops after this much output per input, so a small input that
// unpacks to gigabytes costs no more than any other.
constexpr std::size_t kOutputCap = 8u << 20;
// Bounds the entries that yield little or no output, which the byte cap can't stop.
constexpr std::size_t kEntryCap = 64;

// Holds total by reference, so it must outlive the sink. The piece that reaches the cap is still
// counted: 8388600 plus 100 gives 8388700 and the answer false.
DataSink CappedSink(std::size_t& total) {
  return [&total](const unsigned char*, std::size_t n) {
    total += n;
    return total < kOutputCap;
  };
}

std::string Bytes(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

std::uint32_t U32(const std::uint8_t* p) { return Le32(p); }

}  // namespace

int FuzzEggWalk(const std::uint8_t* data, std::size_t size) {
  MemorySource source(Bytes(data, size));
  std::vector<egg::Entry> entries;
  std::string message;
  egg::WalkDirectory(source, entries, message);
  std::size_t total = 0;
  // Whatever the walk left in entries is decoded, even if the walk failed.
  for (std::size_t i = 0; i < entries.size() && i < kEntryCap && total < kOutputCap; ++i) {
    egg::DecodeEntry(source, entries[i], CappedSink(total), message);
  }
  return 0;
}

int FuzzAlzWalk(const std::uint8_t* data, std::size_t size) {
  MemorySource source(Bytes(data, size));
  std::vector<alz::Entry> entries;
  std::string message;
  alz::WalkDirectory(source, entries, message);
  std::size_t total = 0;
  for (std::size_t i = 0; i < entries.size() && i < kEntryCap && total < kOutputCap; ++i) {
    alz::NameToUtf8(entries[i]);
    alz::DecodeEntry(source, entries[i], CappedSink(total), message);
  }
  return 0;
}

int FuzzDecoders(const std::uint8_t* data, std::size_t size) {
  // A shorter input would be read past its end below, and size - 16 would wrap to a huge count.
  if (size < 16) return 0;
  // 0: format (even EGG, odd ALZ), 1: method, 2: flags, 3: unused,
  // 4-7: unpacked size, 8-11: CRC, 12-15: packed size (capped by the data).
  const std::uint64_t packed = std::min<std::uint64_t>(U32(data + 12), size - 16);
  MemorySource source(Bytes(data + 16, size - 16));
  std::string message;
  std::size_t total = 0;
  if ((data[0] & 1) == 0) {
    egg::Entry entry;
    entry.name = "fuzz";
    entry.method = data[1];
    entry.hasBlock = true;
    entry.folder = (data[2] & 1) != 0;
    entry.encrypted = (data[2] & 2) != 0;
    entry.size = U32(data + 4);
    entry.crc = U32(data + 8);
    entry.packedSize = static_cast<std::uint32_t>(packed);
    egg::DecodeEntry(source, entry, CappedSink(total), message);
  } else {
    alz::Entry entry;
    entry.name = "fuzz";
    entry.method = data[1];
    entry.hasData = true;
    entry.folder = (data[2] & 1) != 0;
    entry.encrypted = (data[2] & 2) != 0;
    entry.size = U32(data + 4);
    entry.crc = U32(data + 8);
    entry.packedSize = packed;
    alz::DecodeEntry(source, entry, CappedSink(total), message);
  }
  return 0;
}
