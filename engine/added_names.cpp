/*
 * Turns paths into archive entry names by text work alone, without asking the file system about
 * them. The Windows rules arrive as an argument, so both rule sets can run on any platform; only
 * SetEntryPathUtf8 differs by build. BaseFolderOf builds on WithoutLongPathPrefix, and
 * RelativeBelow needs both its paths in that same plain form, since it compares them component by
 * component.
 */
#include "engine/added_names.h"

#include <vector>

#include <archive_entry.h>

#include "engine/os/os.h"

namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

// The prefixes are cut in a fixed order, each test seeing what the one before left: "\\?\C:\a\b"
// becomes "//?/C:/a/b", then "C:/a/b", then "/a/b" and, once empty parts are dropped, "a/b".
std::string SafeEntryName(const std::string& name, bool windowsRules) {
  std::string text = name;
  if (windowsRules) {
    for (char& c : text)
      if (c == '\\') c = '/';
    // Device and long-path prefixes: "//?/", "//./".
    if (text.size() >= 4 && text[0] == '/' && text[1] == '/' && (text[2] == '?' || text[2] == '.') &&
        text[3] == '/')
      text.erase(0, 4);
    if (text.size() >= 4 && (text.compare(0, 4, "UNC/") == 0)) text.erase(0, 4);
    if (text.size() >= 2 && IsAsciiLetter(text[0]) && text[1] == ':') text.erase(0, 2);
  }
  // Noted before the split, which drops the empty part behind a trailing slash.
  const bool folder = !text.empty() && text.back() == '/';

  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    std::string part = text.substr(start, end - start);
    // "a/../b/./c" ends as "b/./c": the parent reference discards "a", and a "." is skipped only
    // while no part is kept.
    if (part == "..")
      parts.clear();  // nothing before a parent reference may stay
    else if (!part.empty() && !(part == "." && parts.empty()))
      parts.push_back(std::move(part));
    start = end + 1;
  }
  std::string result;
  for (const std::string& part : parts) {
    if (!result.empty()) result += '/';
    result += part;
  }
  if (folder && !result.empty()) result += '/';
  return result;
}

std::filesystem::path WithoutLongPathPrefix(const std::filesystem::path& path, bool windowsRules) {
  // Natively the wide form of a name in another charset than the locale's
  // cannot even be made.
  if (!windowsRules) return path;
  const std::wstring text = path.wstring();
  if (text.compare(0, 4, L"\\\\?\\") != 0) return path;
  if (text.size() >= 8 && (text[4] == L'U' || text[4] == L'u') && (text[5] == L'N' || text[5] == L'n') &&
      (text[6] == L'C' || text[6] == L'c') && text[7] == L'\\')
    return std::filesystem::path(L"\\\\" + text.substr(8));
  // The range test must precede the narrowing cast, which could turn a wide character such as
  // U+0141 into "A".
  if (text.size() >= 6 && text[4] < 128 && IsAsciiLetter(static_cast<char>(text[4])) && text[5] == L':')
    return std::filesystem::path(text.substr(4));
  return path;  // a volume name ("\\?\Volume{...}") has no plain form
}

std::filesystem::path BaseFolderOf(const std::filesystem::path& base, bool windowsRules) {
  if (!windowsRules) return base;
  const std::wstring text = WithoutLongPathPrefix(base, windowsRules).wstring();
  if (text.size() == 2 && text[1] == L':' && text[0] < 128 &&
      IsAsciiLetter(static_cast<char>(text[0])))
    return std::filesystem::path(text + L"\\");
  return std::filesystem::path(text);
}

std::string RelativeBelow(const std::filesystem::path& base, const std::filesystem::path& source) {
  // Purely lexical, so links are not followed; paths with different roots give an empty result.
  const std::filesystem::path relative = source.lexically_relative(base);
  if (relative.empty() || *relative.begin() == "..") return {};
  std::u8string text = relative.generic_u8string();
  return std::string(text.begin(), text.end());
}

void SetEntryPathUtf8(archive_entry* entry, const std::string& utf8Name) {
#ifdef _WIN32
  archive_entry_copy_pathname_w(entry, Utf8ToWide(utf8Name).c_str());
#else
  archive_entry_set_pathname_utf8(entry, utf8Name.c_str());
#endif
}
