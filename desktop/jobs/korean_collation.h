// Korean collation as the system defines it ("ko-KR"): names and type texts
// are ordered by it whatever the UI language.
#pragma once

#include <string>

namespace qbzip {

// CompareStringEx for "ko-KR", no flags, full lengths: -1, 0 or 1; 0 also
// when the comparison fails.
int CompareKorean(const std::wstring& a, const std::wstring& b);

// The "ko-KR" sort key of a text (LCMapStringEx): comparing two keys byte by
// byte orders the texts as CompareKorean does, so a long list is sorted by
// keys made once per row instead of by pairwise comparisons. Empty when the
// key cannot be made.
std::string KoreanSortKey(const std::wstring& text);

}  // namespace qbzip
