// Korean collation as the system defines it ("ko-KR").
#pragma once

#include <string>

namespace qbzip {

// CompareStringEx for "ko-KR", no flags, full lengths: -1, 0 or 1; 0 also
// when the comparison fails.
int CompareKorean(const std::wstring& a, const std::wstring& b);

}  // namespace qbzip
