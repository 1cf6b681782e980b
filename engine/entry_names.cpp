#include "engine/entry_names.h"

#include "engine/open_archive.h"
#include "engine/paths.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <cstring>

#ifndef _WIN32
#include <langinfo.h>
#endif

bool IsWellFormedUtf8(std::string_view text) {
  std::size_t i = 0, n = text.size();
  while (i < n) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) { ++i; continue; }
    int extra; std::uint32_t value, minimum;
    if (lead >= 0xC2 && lead <= 0xDF) { extra = 1; value = lead & 0x1F; minimum = 0x80; }
    else if (lead >= 0xE0 && lead <= 0xEF) { extra = 2; value = lead & 0x0F; minimum = 0x800; }
    else if (lead >= 0xF0 && lead <= 0xF4) { extra = 3; value = lead & 0x07; minimum = 0x10000; }
    else return false;
    if (i + extra >= n) return false;
    for (int k = 1; k <= extra; ++k) {
      unsigned char c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      value = (value << 6) | (c & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

namespace {

// Whether the C library's multibyte texts are UTF-8 in this process (the
// engine sets a UTF-8 locale at start). Windows keeps entry names wide, so
// the question is only asked natively.
bool NarrowTextIsUtf8() {
#ifdef _WIN32
  return false;
#else
  return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
#endif
}

}  // namespace

std::string EntryNameUtf8(archive_entry* entry) {
  if (!entry) return std::string();
  // Where narrow texts are UTF-8 a well-formed narrow name is already the
  // answer; asking the library for UTF-8 would convert it to itself, which
  // is a noticeable part of listing a large archive.
  if (NarrowTextIsUtf8()) {
    const char* narrow = archive_entry_pathname(entry);
    if (narrow && *narrow && IsWellFormedUtf8(narrow)) return narrow;
  }
  const char* utf8 = archive_entry_pathname_utf8(entry);
  if (utf8 && *utf8) return utf8;
  std::string wide = WideToUtf8(archive_entry_pathname_w(entry));
  if (!wide.empty()) return wide;
  const char* narrow = archive_entry_pathname(entry);
  return narrow ? narrow : std::string();
}

std::string RawEntryName(const std::string& utf8_archive_path) {
  std::string name = StripVolumeSuffix(utf8_archive_path);
  std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name.empty() ? std::string("data") : name;
}

void NameRawEntry(archive* reader, archive_entry* entry, const std::string& utf8_archive_path) {
  if (!reader || !entry) return;
  if ((archive_format(reader) & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_RAW) return;
  archive_entry_set_pathname_utf8(entry, RawEntryName(utf8_archive_path).c_str());
}

std::string NormalizeEntryName(std::string name) {
  for (char& c : name)
    if (c == '\\') c = '/';
  std::size_t lead = 0;
  while (name.size() - lead >= 2 && name[lead] == '.' && name[lead + 1] == '/') lead += 2;
  name.erase(0, lead);
  while (!name.empty() && name.back() == '/') name.pop_back();
  return name;
}

std::string EntryFingerprint(archive_entry* entry) {
  const char sep = '\x01';
  auto text = [](const char* s) { return s ? std::string(s) : std::string(); };
  std::int64_t size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
  std::string out = NormalizeEntryName(EntryNameUtf8(entry));
  out += sep; out += std::to_string(size);
  out += sep; out += std::to_string(static_cast<std::uint16_t>(archive_entry_filetype(entry)));
  out += sep; out += text(archive_entry_symlink(entry));
  out += sep; out += text(archive_entry_hardlink(entry));
  out += sep; out += std::to_string(static_cast<std::uint16_t>(archive_entry_perm(entry)));
  out += sep; out += std::to_string(static_cast<std::int64_t>(archive_entry_mtime(entry)));
  return out;
}
