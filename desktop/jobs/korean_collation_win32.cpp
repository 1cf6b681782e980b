#include "desktop/jobs/korean_collation.h"

#include <windows.h>

namespace qbzip {
namespace {

constexpr const wchar_t* kKoreanLocale = L"ko-KR";

// An empty text is passed as "terminated" (-1): a zero length is refused
// as invalid.
int LengthArgument(const std::wstring& text) { return text.empty() ? -1 : static_cast<int>(text.size()); }

}  // namespace

int CompareKorean(const std::wstring& a, const std::wstring& b) {
  const int result = CompareStringEx(kKoreanLocale, 0, a.c_str(), LengthArgument(a), b.c_str(), LengthArgument(b),
                                     nullptr, nullptr, 0);
  if (result == CSTR_LESS_THAN) return -1;
  if (result == CSTR_GREATER_THAN) return 1;
  return 0;
}

std::string KoreanSortKey(const std::wstring& text) {
  // Keys of names run a few bytes per character; one call usually does.
  std::string key(text.size() * 6 + 32, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int bytes = LCMapStringEx(kKoreanLocale, LCMAP_SORTKEY, text.c_str(), LengthArgument(text),
                                    reinterpret_cast<LPWSTR>(key.data()), static_cast<int>(key.size()), nullptr,
                                    nullptr, 0);
    if (bytes > 0) {
      key.resize(static_cast<std::size_t>(bytes));
      return key;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
    const int needed = LCMapStringEx(kKoreanLocale, LCMAP_SORTKEY, text.c_str(), LengthArgument(text), nullptr, 0,
                                     nullptr, nullptr, 0);
    if (needed <= 0) break;
    key.assign(static_cast<std::size_t>(needed), '\0');
  }
  return {};
}

}  // namespace qbzip
