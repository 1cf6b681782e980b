// Small text rules of compressing: which format an existing archive takes
// added files in, which extension a format code writes, renaming a file
// name when the format changes, and trimming typed names.
#pragma once

#include <string>

namespace qbzip {

// The lower-cased text after the last "." of the whole path when it is made
// of ASCII letters and digits only; else empty (so a dot in a folder name
// that a separator follows gives empty).
std::wstring LastExtensionOf(const std::wstring& path);

// "zip", "7z", "tar" and "tzst" (for "zst" and "tzst"): the formats that take
// added files; empty for any other extension.
std::wstring AppendFormatOfExtension(const std::wstring& extension);

// The engine format for adding to the archive at `path`; empty when adding
// is refused for it.
std::wstring AppendFormatOf(const std::wstring& path);

// The file extension (without the dot) that an engine format code writes:
// "tar.gz" for "tgz" and the other compressed tars; any other code as it is.
std::wstring ExtensionForFormat(const std::wstring& formatCode);

// `name` (trimmed) with its extension, a compound ".tar.x" one included,
// replaced by the extension of `formatCode`; a name without extension gets
// one. An empty or blank name comes back unchanged.
std::wstring ReplaceArchiveExtension(const std::wstring& name, const std::wstring& formatCode);

// The white space that typed names lose at both ends (Unicode's space
// separators and line/paragraph breaks, tab to carriage return, BOM); the
// zero-width space and U+0085 are not among them.
bool IsSpaceChar(wchar_t unit);
std::wstring TrimSpaces(const std::wstring& text);

}  // namespace qbzip
