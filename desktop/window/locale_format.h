// The list's numbers and dates in the UI language's locale rather than the
// Windows regional settings.
#pragma once

#include <cstdint>
#include <string>

namespace qbzip {

// The Windows locale name of the UI language ("ko" gives "ko-KR"); cached
// for the language it was made for. UI thread only.
const std::wstring& ResolveUiLocaleName();

// The UI language is the Windows display language (Chinese: the same
// script as well).
bool UiLanguageMatchesWindows();

// Digits grouped by threes with the UI locale's thousands separator (","
// when the locale gives none); empty for a negative value.
std::wstring FormatGroupedNumber(std::int64_t value);

// Local short date and time (with seconds) in the UI locale; empty when
// there is no time, the time lies beyond what Windows can hold, or a
// conversion fails.
std::wstring FormatFileTime(std::int64_t seconds);

}  // namespace qbzip
