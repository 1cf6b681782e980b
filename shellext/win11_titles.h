// Titles of the Windows 11 command: accelerators removed, and the compress
// title held to 40 display columns (East Asian wide characters count 2) by
// shortening the archive name inside it, never the rest.
#pragma once

#include <string>

namespace qbshell {

// Width of one UTF-16 unit: 0 for a low surrogate, 2 for wide characters
// (and a high surrogate, so a pair counts 2), else 1.
int DisplayWidth(wchar_t unit);
int DisplayWidth(const std::wstring& text);

// The name cut to `budget` columns (at least 12), keeping a short extension,
// with "…" where it was cut; unchanged when it fits.
std::wstring TruncateToWidth(const std::wstring& name, int budget);

// The text without its "(&X)" group and single "&"s ("&&" becomes "&") and
// without trailing spaces.
std::wstring StripAccelerators(const std::wstring& text);

// The compress title for the translated format (one "%ls"): the default
// name shortened to fit 40 columns, quoted unless the format quotes it.
std::wstring CompressTitleWithFormat(const wchar_t* translatedFormat, const std::wstring& defaultName);
std::wstring CompressTitle(const std::wstring& defaultName);

}  // namespace qbshell
