// The arithmetic and text rules behind the list's locale formatting, apart
// from the Windows calls that supply the locale's data, so they can be
// checked everywhere.
#pragma once

#include <cstdint>
#include <string>

namespace qbzip {

// The catalogue's language code as a Windows locale name to resolve: every
// character after the first "-" upper-cased ("zh-cn" gives "zh-CN"; "nb"
// stays "nb").
std::wstring CandidateLocaleName(const std::wstring& languageCode);

// Whether two locale names name the same UI language: equal primary subtags
// (compared without case), and for Chinese the same whole name, since
// Simplified and Traditional are different languages to a reader.
bool SameUiLanguage(const std::wstring& windowsLocale, const std::wstring& uiLocale);

// Decimal digits with `separator` before every group of three from the
// right; empty text for a negative value.
std::wstring GroupDigits(std::int64_t value, const std::wstring& separator);

// Seconds since 1970 as 100-ns FILETIME ticks since 1601. False when there is
// no time (0 or less) or when the instant lies beyond what FILETIME can hold
// (the system takes ticks up to INT64_MAX); computed without overflow.
bool FileTimeTicks(std::int64_t seconds, std::int64_t& ticks);

// The last second FileTimeTicks accepts.
inline constexpr std::int64_t kLastFileTimeSecond = 910692730085;

}  // namespace qbzip
