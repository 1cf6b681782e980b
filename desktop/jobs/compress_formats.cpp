/*
 * Works on archive names as plain text, without asking the disk. For adding, a path is reduced to
 * its last extension and that to a format code, with an empty string at either step meaning no
 * usable format. Renaming goes the other way, from a format code to the extension put on the
 * trimmed name.
 */
#include "desktop/jobs/compress_formats.h"

#include "desktop/jobs/archive_recognition.h"

namespace qbzip {

namespace {

// Upper-case letters fail, so the text must be lower-cased first.
bool IsAsciiLetterOrDigit(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9'); }

}  // namespace

std::wstring LastExtensionOf(const std::wstring& path) {
  const std::size_t dot = path.rfind(L'.');
  if (dot == std::wstring::npos) return {};
  std::wstring extension = ToLowerCopy(path.substr(dot + 1));
  if (extension.empty()) return {};
  for (wchar_t c : extension)
    if (!IsAsciiLetterOrDigit(c)) return {};
  return extension;
}

std::wstring AppendFormatOfExtension(const std::wstring& extension) {
  if (extension == L"zip") return L"zip";
  if (extension == L"7z") return L"7z";
  if (extension == L"tar") return L"tar";
  // Only the last extension arrives here, so "a.tar.zst" comes in as "zst".
  if (extension == L"zst" || extension == L"tzst") return L"tzst";
  return {};
}

std::wstring AppendFormatOf(const std::wstring& path) { return AppendFormatOfExtension(LastExtensionOf(path)); }

std::wstring ExtensionForFormat(const std::wstring& formatCode) {
  if (formatCode == L"tzst") return L"tar.zst";
  if (formatCode == L"tgz") return L"tar.gz";
  if (formatCode == L"txz") return L"tar.xz";
  if (formatCode == L"tbz2") return L"tar.bz2";
  if (formatCode == L"tlz4") return L"tar.lz4";
  return formatCode;
}

std::wstring ReplaceArchiveExtension(const std::wstring& name, const std::wstring& formatCode) {
  const std::wstring trimmed = TrimSpaces(name);
  if (trimmed.empty()) return name;
  const std::wstring extension = ExtensionForFormat(formatCode);
  // Separators are searched too, so a dot in a folder name is not taken for the extension's.
  const std::size_t last = trimmed.find_last_of(L"./\\");
  if (last == std::wstring::npos || trimmed[last] != L'.' || last + 1 == trimmed.size())
    return trimmed + L"." + extension;
  std::size_t cut = last;
  // In "a.tar.gz" the last dot is at 5 and ".tar" precedes it, so cut becomes 1 and "zip" gives
  // "a.zip". The size test keeps the unsigned subtraction from wrapping.
  if (cut >= 4 && ToLowerCopy(trimmed.substr(cut - 4, 4)) == L".tar") cut -= 4;
  return trimmed.substr(0, cut) + L"." + extension;
}

bool IsSpaceChar(wchar_t unit) {
  if (unit >= 0x0009 && unit <= 0x000D) return true;
  if (unit >= 0x2000 && unit <= 0x200A) return true;
  switch (unit) {
    case 0x0020: case 0x00A0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return false;
  }
}

std::wstring TrimSpaces(const std::wstring& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsSpaceChar(text[begin])) ++begin;
  while (end > begin && IsSpaceChar(text[end - 1])) --end;
  // For blank text begin has reached end, which gives an empty string.
  return text.substr(begin, end - begin);
}

}  // namespace qbzip
