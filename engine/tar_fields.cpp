/*
 * Converts tar header fields and pax records between their stored bytes and values, keeping no
 * state between calls. The parsers answer false on malformed input and may by then have changed
 * their output, so a caller uses it only after true. SetTarChecksum has to follow every other
 * change to a header, as its sum covers the whole block.
 */
#include "engine/tar_fields.h"

#include <algorithm>

using tarformat::kBlock;
using tarformat::kChecksumAt;
using tarformat::kChecksumSize;

bool ParseTarNumber(const unsigned char* field, std::size_t width, std::uint64_t& value) {
  value = 0;
  if (field[0] & 0x80) {
    if (field[0] != 0x80) return false;  // negative, or beyond what any file holds
    for (std::size_t i = 1; i < width; ++i) {
      // Below 2^55 before the shift means below 2^63 after it, so the value also fits a signed
      // 64-bit number. The octal branch keeps the same bound with its shift by 60.
      if (value >> 55) return false;
      value = (value << 8) | field[i];
    }
    return true;
  }
  std::size_t i = 0;
  while (i < width && field[i] == ' ') ++i;
  for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i) {
    if (value >> 60) return false;
    value = value * 8 + static_cast<std::uint64_t>(field[i] - '0');
  }
  // A field of only spaces or NULs passes as 0; other bytes after the digits fail.
  for (; i < width; ++i)
    if (field[i] != 0 && field[i] != ' ') return false;
  return true;
}

bool ParsePaxRecords(const std::string& body, std::vector<PaxRecord>& records) {
  records.clear();
  std::size_t at = 0;
  while (at < body.size()) {
    if (body[at] == '\0') return body.find_first_not_of('\0', at) == std::string::npos;
    std::size_t length = 0, i = at;
    for (; i < body.size() && body[i] >= '0' && body[i] <= '9'; ++i) {
      // Stops a long row of digits before the length can overflow.
      if (length > body.size()) return false;
      length = length * 10 + static_cast<std::size_t>(body[i] - '0');
    }
    // After the digits a record needs at least four bytes: space, one key byte, "=" and newline.
    // The shortest is "5 a=\n", so an empty value is allowed.
    if (i == at || i >= body.size() || body[i] != ' ' || length > body.size() - at || length < i - at + 4)
      return false;
    const std::size_t end = at + length;
    if (body[end - 1] != '\n') return false;
    // The first "=" splits, so a value may hold more of them. One at or past the newline belongs
    // to a later record.
    const std::size_t equals = body.find('=', i + 1);
    if (equals == std::string::npos || equals >= end - 1 || equals == i + 1) return false;
    records.push_back({body.substr(i + 1, equals - i - 1), body.substr(equals + 1, end - 1 - equals - 1)});
    at = end;
  }
  return true;
}

std::string PaxRecordText(const std::string& key, const std::string& value) {
  const std::size_t rest = key.size() + value.size() + 3;  // space, '=', newline
  std::size_t length = rest + 1;
  while (std::to_string(length).size() + rest != length) length = std::to_string(length).size() + rest;
  return std::to_string(length) + " " + key + "=" + value + "\n";
}

std::string TarOctal(std::uint64_t value, std::size_t digits) {
  std::string text(digits, '0');
  for (std::size_t i = digits; i-- > 0 && value > 0; value /= 8) text[i] = static_cast<char>('0' + value % 8);
  return text;
}

bool TarChecksumMatches(const unsigned char* header) {
  std::uint64_t stored = 0;
  if (!ParseTarNumber(header + kChecksumAt, kChecksumSize, stored)) return false;
  std::int64_t unsigned_sum = 0, signed_sum = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    const bool in_field = i >= kChecksumAt && i < kChecksumAt + kChecksumSize;
    unsigned_sum += in_field ? ' ' : header[i];
    signed_sum += in_field ? ' ' : static_cast<signed char>(header[i]);
  }
  return static_cast<std::int64_t>(stored) == unsigned_sum || static_cast<std::int64_t>(stored) == signed_sum;
}

void SetTarChecksum(std::string& header) {
  // Spaces go in before the sum, because the field counts as spaces in it.
  std::fill(header.begin() + kChecksumAt, header.begin() + kChecksumAt + kChecksumSize, ' ');
  std::uint32_t sum = 0;
  for (unsigned char c : header) sum += c;
  // Six digits are enough: 512 bytes of 255 sum to 130560, octal 377000.
  header.replace(kChecksumAt, 6, TarOctal(sum, 6));
  header[kChecksumAt + 6] = '\0';
  header[kChecksumAt + 7] = ' ';
}
