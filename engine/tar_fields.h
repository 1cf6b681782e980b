// The fields of tar headers that every path which reads or writes them by
// hand shares: numbers, pax records and the header checksum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarformat {
constexpr std::size_t kBlock = 512;
// The checksum field of a 512-byte header.
constexpr std::size_t kChecksumAt = 148, kChecksumSize = 8;
}  // namespace tarformat

// A numeric header field: octal digits after optional spaces, ended by NUL
// or space; or the GNU base-256 form (first byte 0x80, big-endian after it).
bool ParseTarNumber(const unsigned char* field, std::size_t width, std::uint64_t& value);

struct PaxRecord {
  std::string key, value;
};

// "<length> <key>=<value>\n" records; false when one is malformed. Some
// writers pad the body with NULs, which end it.
bool ParsePaxRecords(const std::string& body, std::vector<PaxRecord>& records);
// One record in that form.
std::string PaxRecordText(const std::string& key, const std::string& value);

// Whether a 512-byte header's checksum field holds the sum of its other
// bytes (the field itself taken as spaces); old writers summed signed
// bytes, which readers accept too.
bool TarChecksumMatches(const unsigned char* header);
// Sets the checksum field of a 512-byte header from its other bytes.
void SetTarChecksum(std::string& header);
// `value` in octal, `digits` wide with leading zeros (higher digits dropped).
std::string TarOctal(std::uint64_t value, std::size_t digits);
