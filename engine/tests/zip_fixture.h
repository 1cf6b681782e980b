// A tiny ZIP writer for tests: stored entries with names given as raw bytes,
// so fixtures can hold what real tools will not write on demand (names in
// the legacy Korean code page without the UTF-8 flag, ZIP64 records, long
// comments, stray bytes after the end record).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zipfixture {

struct Entry {
  std::string name;  // raw bytes
  std::string data;
  bool utf8_flag = false;
};

struct Options {
  std::string comment;
  std::string trailing;  // bytes after the end record
  bool zip64 = false;    // sizes and offsets in ZIP64 extra fields and end records
};

inline std::uint32_t Crc32(const std::string& data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : data) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline void Put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
inline void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
inline void Put64(std::string& out, std::uint64_t v) {
  Put32(out, static_cast<std::uint32_t>(v));
  Put32(out, static_cast<std::uint32_t>(v >> 32));
}

inline std::string Build(const std::vector<Entry>& entries, const Options& options = {}) {
  std::string out, directory;
  for (const Entry& e : entries) {
    const std::uint64_t offset = out.size();
    const std::uint32_t crc = Crc32(e.data);
    const std::uint16_t flags = e.utf8_flag ? 0x0800 : 0;
    std::string extra;
    if (options.zip64) {
      Put16(extra, 1);
      Put16(extra, 24);
      Put64(extra, e.data.size());
      Put64(extra, e.data.size());
      Put64(extra, offset);
    }
    // Local header: sizes stated plainly so any reader can stream it.
    Put32(out, 0x04034B50);
    Put16(out, 20);
    Put16(out, flags);
    Put16(out, 0);  // stored
    Put16(out, 0);
    Put16(out, 0x5A21);  // 2025-01-01
    Put32(out, crc);
    Put32(out, static_cast<std::uint32_t>(e.data.size()));
    Put32(out, static_cast<std::uint32_t>(e.data.size()));
    Put16(out, static_cast<std::uint32_t>(e.name.size()));
    Put16(out, 0);
    out += e.name;
    out += e.data;

    Put32(directory, 0x02014B50);
    Put16(directory, 0x031E);
    Put16(directory, options.zip64 ? 45 : 20);
    Put16(directory, flags);
    Put16(directory, 0);
    Put16(directory, 0);
    Put16(directory, 0x5A21);
    Put32(directory, crc);
    Put32(directory, options.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(e.data.size()));
    Put32(directory, options.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(e.data.size()));
    Put16(directory, static_cast<std::uint32_t>(e.name.size()));
    Put16(directory, static_cast<std::uint32_t>(extra.size()));
    Put16(directory, 0);
    Put16(directory, 0);
    Put16(directory, 0);
    Put32(directory, 0100644u << 16);
    Put32(directory, options.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(offset));
    directory += e.name;
    directory += extra;
  }
  const std::uint64_t directory_offset = out.size();
  out += directory;
  if (options.zip64) {
    const std::uint64_t zip64_end = out.size();
    Put32(out, 0x06064B50);
    Put64(out, 44);
    Put16(out, 45);
    Put16(out, 45);
    Put32(out, 0);
    Put32(out, 0);
    Put64(out, entries.size());
    Put64(out, entries.size());
    Put64(out, directory.size());
    Put64(out, directory_offset);
    Put32(out, 0x07064B50);
    Put32(out, 0);
    Put64(out, zip64_end);
    Put32(out, 1);
  }
  Put32(out, 0x06054B50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, options.zip64 ? 0xFFFF : static_cast<std::uint32_t>(entries.size()));
  Put16(out, options.zip64 ? 0xFFFF : static_cast<std::uint32_t>(entries.size()));
  Put32(out, options.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(directory.size()));
  Put32(out, options.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(directory_offset));
  Put16(out, static_cast<std::uint32_t>(options.comment.size()));
  out += options.comment;
  out += options.trailing;
  return out;
}

}  // namespace zipfixture
