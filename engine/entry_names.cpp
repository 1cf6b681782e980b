#include "engine/entry_names.h"

#include "engine/paths.h"
#include "engine/volume_names.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#ifndef _WIN32
#include <langinfo.h>
#endif

namespace {

// Whether the C library's multibyte texts are UTF-8 in this process (the
// engine sets a UTF-8 locale at start). The Windows runtime has no UTF-8
// locale, so the question is only asked natively.
bool NarrowTextIsUtf8() {
#ifdef _WIN32
  return false;
#else
  return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
#endif
}

#ifdef _WIN32
// Windows: whether the narrow name is the stored bytes themselves. In the C
// runtime's "C" locale the library widens every narrow byte to the unit of
// the same value; a name it decoded (from UTF-8, UTF-16 or a code page) is
// wide first, and its narrow form is then only a lossy copy. (A decoded name
// made only of characters up to U+00FF passes too; read back as bytes it
// gives the same name unless those bytes happen to spell UTF-8.)
bool NarrowIsStoredForm(const char* narrow, const wchar_t* wide) {
  if (!narrow || !wide || !*narrow) return false;
  for (; *narrow && *wide; ++narrow, ++wide)
    if (static_cast<wchar_t>(static_cast<unsigned char>(*narrow)) != *wide) return false;
  return *narrow == '\0' && *wide == L'\0';
}
#endif

// Stored bytes as a name: as they are when they are UTF-8, else by the fixed
// fallback.
std::string StoredBytesName(const char* bytes, bool* decoded) {
  const bool utf8 = IsWellFormedUtf8(bytes);
  if (decoded) *decoded = utf8;
  return utf8 ? std::string(bytes) : Utf8OrLatin1(bytes);
}

}  // namespace

std::string EntryNameUtf8(archive_entry* entry, bool* decoded) {
  if (decoded) *decoded = false;
  if (!entry) return std::string();
  // The library ends the process when a narrow name it cannot make finds
  // errno at ENOMEM, whatever left it there.
  errno = 0;
  const char* narrow = archive_entry_pathname(entry);
  // Where narrow texts are UTF-8 the narrow name is either a decoded name
  // (then well-formed) or the stored bytes the library could not decode.
  // Taking it first also spares a conversion of the name to itself, which is
  // a noticeable part of listing a large archive.
  if (NarrowTextIsUtf8() && narrow && *narrow) return StoredBytesName(narrow, decoded);
#ifdef _WIN32
  if (NarrowIsStoredForm(narrow, archive_entry_pathname_w(entry))) return StoredBytesName(narrow, decoded);
#endif
  std::string name;
  const char* utf8 = archive_entry_pathname_utf8(entry);
  if (utf8 && *utf8) name = utf8;
  if (name.empty()) name = WideToUtf8(archive_entry_pathname_w(entry));
  if (name.empty()) {
    errno = 0;
    narrow = archive_entry_pathname(entry);
    return narrow && *narrow ? StoredBytesName(narrow, decoded) : std::string();
  }
  if (!IsWellFormedUtf8(name)) return Utf8OrLatin1(name);
  if (decoded) *decoded = true;
  return name;
}

void SetNamesAsListed(archive_entry* entry) {
  if (!entry) return;
  struct Name {
    const char* (*narrow)(archive_entry*);
    const wchar_t* (*wide)(archive_entry*);
    void (*set_narrow)(archive_entry*, const char*);
    void (*set_wide)(archive_entry*, const wchar_t*);
  };
  static const Name kNames[] = {
      {archive_entry_pathname, archive_entry_pathname_w, archive_entry_copy_pathname, archive_entry_copy_pathname_w},
      {archive_entry_hardlink, archive_entry_hardlink_w, archive_entry_copy_hardlink, archive_entry_copy_hardlink_w},
      {archive_entry_symlink, archive_entry_symlink_w, archive_entry_copy_symlink, archive_entry_copy_symlink_w},
      {archive_entry_uname, archive_entry_uname_w, archive_entry_copy_uname, archive_entry_copy_uname_w},
      {archive_entry_gname, archive_entry_gname_w, archive_entry_copy_gname, archive_entry_copy_gname_w},
  };
  for (const Name& name : kNames) {
    errno = 0;  // see EntryNameUtf8
    const char* narrow = name.narrow(entry);
    if (!narrow || !*narrow) continue;
#ifdef _WIN32
    if (!NarrowIsStoredForm(narrow, name.wide(entry))) continue;
    bool ascii = true;
    for (const char* p = narrow; *p; ++p) ascii = ascii && static_cast<unsigned char>(*p) < 0x80;
    if (!ascii) name.set_wide(entry, Utf8ToWide(Utf8OrLatin1(narrow)).c_str());
#else
    // Narrow texts are UTF-8 here; only bytes that are not need a new text.
    if (NarrowTextIsUtf8() && !IsWellFormedUtf8(narrow)) name.set_narrow(entry, Utf8OrLatin1(narrow).c_str());
#endif
  }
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
