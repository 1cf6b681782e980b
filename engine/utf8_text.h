// Well-formed UTF-8, and the one fixed way the engine turns any bytes into
// it. Every text the engine prints and every entry name it gives is
// well-formed, whatever the archive or the command line held.
//
// Header only: the ALZ and EGG readers (a library below the engine) name
// their entries by the same rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0
// when none starts there: bytes below 0x80 stand alone; lead bytes 0xC2-0xDF,
// 0xE0-0xEF and 0xF0-0xF4 start two, three and four bytes; no overlong
// forms, no surrogates, nothing above U+10FFFF.
inline std::size_t Utf8SequenceLength(std::string_view text) {
  if (text.empty()) return 0;
  const unsigned char lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return 1;
  std::size_t extra;
  std::uint32_t value, minimum;
  if (lead >= 0xC2 && lead <= 0xDF) { extra = 1; value = lead & 0x1F; minimum = 0x80; }
  else if (lead >= 0xE0 && lead <= 0xEF) { extra = 2; value = lead & 0x0F; minimum = 0x800; }
  else if (lead >= 0xF0 && lead <= 0xF4) { extra = 3; value = lead & 0x07; minimum = 0x10000; }
  else return 0;
  if (text.size() <= extra) return 0;
  for (std::size_t k = 1; k <= extra; ++k) {
    const unsigned char c = static_cast<unsigned char>(text[k]);
    if ((c & 0xC0) != 0x80) return 0;
    value = (value << 6) | (c & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return extra + 1;
}

inline bool IsWellFormedUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = Utf8SequenceLength(text.substr(i));
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// `bytes` as well-formed UTF-8: its well-formed runs kept, every other byte
// taken as the Latin-1 character of its value. Every byte maps to a
// character, so a name in a code page nothing here decodes (KOI8-R, EUC-JP,
// code page 866 ...) is still shown, compared and written by one text that
// differs wherever the stored bytes differ; a replacement character would
// make such names equal.
inline std::string Utf8OrLatin1(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = Utf8SequenceLength(bytes.substr(i));
    if (n > 0) {
      out.append(bytes.data() + i, n);
      i += n;
      continue;
    }
    const unsigned char b = static_cast<unsigned char>(bytes[i++]);
    out.push_back(static_cast<char>(0xC0 | (b >> 6)));
    out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
  }
  return out;
}
