#include "desktop/window/korean_collation.h"

#include <windows.h>

namespace qbzip {

int CompareKorean(const std::wstring& a, const std::wstring& b) {
  // An empty text is passed as "terminated" (-1): a zero length is not
  // accepted everywhere.
  auto length = [](const std::wstring& s) { return s.empty() ? -1 : static_cast<int>(s.size()); };
  const int result = CompareStringEx(L"ko-KR", 0, a.c_str(), length(a), b.c_str(), length(b), nullptr, nullptr, 0);
  if (result == CSTR_LESS_THAN) return -1;
  if (result == CSTR_GREATER_THAN) return 1;
  return 0;
}

}  // namespace qbzip
