#include "desktop/jobs/utf8.h"

#include "catalogue/platform.h"

namespace qbzip {

// The catalogue's converters already do the system's two-pass conversion
// (flags 0) on Windows and the same mapping natively.
std::string ToUtf8(const std::wstring& text) { return WideToUtf8(text.data(), text.size()); }

std::wstring FromUtf8(const std::string& text) { return Utf8ToWide(text.data(), text.size()); }

}  // namespace qbzip
