#include "desktop/jobs/utf8.h"

#include "catalogue/platform.h"

namespace qbzip {

// The catalogue's converters already do the system's two-pass conversion
// (flags 0) on Windows and the same mapping natively.
std::string ToUtf8(const std::wstring& text) { return WideToUtf8(text.data(), text.size()); }

std::wstring FromUtf8(const std::string& text) {
  // Most entry names are plain ASCII, which maps unit for unit: one pass and
  // no system call for each of an archive's many thousand names.
  std::wstring wide(text.size(), L'\0');
  for (std::size_t k = 0; k < text.size(); ++k) {
    const unsigned char byte = static_cast<unsigned char>(text[k]);
    if (byte >= 0x80) return Utf8ToWide(text.data(), text.size());
    wide[k] = static_cast<wchar_t>(byte);
  }
  return wide;
}

}  // namespace qbzip
