// Dropped-file blocks made byte by byte for the tests of the desktop and
// the shell extension: a DROPFILES header (little-endian, 20 bytes) and a
// list of UTF-16 or ANSI names, well-formed or not, and the large
// selections that Explorer may hand over.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace qbzip::testing {

using DropBytes = std::vector<unsigned char>;

inline void PutLittle32(DropBytes& block, std::size_t at, std::uint32_t value) {
  for (int k = 0; k < 4; ++k) block[at + k] = static_cast<unsigned char>(value >> (8 * k));
}

// Names at `namesAt`, wide or ANSI; a point and fNC that no reader may use.
inline DropBytes DropHeader(std::uint32_t namesAt, bool wide) {
  DropBytes block(20, 0);
  PutLittle32(block, 0, namesAt);
  PutLittle32(block, 4, 0xFFFFFFFF);
  PutLittle32(block, 8, 0x7FFFFFFF);
  PutLittle32(block, 12, 1);
  PutLittle32(block, 16, wide ? 1 : 0);
  return block;
}

// UTF-16 units of a char16_t or (on Windows) wchar_t text.
template <class Text>
void AppendUnits(DropBytes& block, const Text& units) {
  for (auto unit : units) {
    block.push_back(static_cast<unsigned char>(static_cast<std::uint32_t>(unit) & 0xFF));
    block.push_back(static_cast<unsigned char>((static_cast<std::uint32_t>(unit) >> 8) & 0xFF));
  }
}

// A wide block whose list is `units` exactly (terminators included by the
// caller), the gap between header and names filled with 0xEE.
template <class Text>
DropBytes WideDropBlock(const Text& units, std::uint32_t namesAt = 20) {
  DropBytes block = DropHeader(namesAt, true);
  block.resize(namesAt, 0xEE);
  AppendUnits(block, units);
  return block;
}

inline DropBytes AnsiDropBlock(const std::string& list) {
  DropBytes block = DropHeader(20, false);
  block.insert(block.end(), list.begin(), list.end());
  return block;
}

// The list of `names` as Explorer writes it: each name and a terminator,
// then one more (two for an empty list).
template <class Text>
Text DropListOf(const std::vector<Text>& names) {
  Text list;
  for (const Text& name : names) {
    list += name;
    list += typename Text::value_type(0);
  }
  list += typename Text::value_type(0);
  if (names.empty()) list += typename Text::value_type(0);
  return list;
}

// `count` distinct names under `folder`, of varied lengths, with Hangul,
// some with an archive extension and some without.
template <class Text>
std::vector<Text> ManyDropNames(const Text& folder, std::size_t count) {
  using Unit = typename Text::value_type;
  std::vector<Text> names;
  names.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    Text name = folder;
    name += Unit('\\');
    name += Unit(0xC120);  // 선
    name += Unit(0xD0DD);  // 택
    name.append(k % 37, Unit('n'));
    for (char digit : std::to_string(k)) name += Unit(digit);
    for (char c : std::string(k % 3 == 0 ? ".zip" : ".txt")) name += Unit(c);
    names.push_back(std::move(name));
  }
  return names;
}

#if defined(_WIN32)
// An ANSI name as the system converts it, from the ANSI code page.
inline std::wstring FromAnsiCodePage(const std::string& bytes) {
  std::wstring wide(bytes.size() + 1, L'\0');
  const int units = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(),
                                        static_cast<int>(wide.size()));
  wide.resize(units > 0 ? static_cast<std::size_t>(units) : 0);
  return wide;
}
#endif

}  // namespace qbzip::testing
