// The desktop program's UTF-8 conversions: everything that goes to or comes
// from the engine, and file contents. Whole strings by their length,
// embedded NUL characters included; invalid input becomes U+FFFD.
#pragma once

#include <string>

namespace qbzip {

std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);

}  // namespace qbzip
