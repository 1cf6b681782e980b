/*
 * Formats the list's numbers and dates with the conventions Windows holds for the UI language's
 * locale. Both formatters take the locale name from ResolveUiLocaleName, which asks Windows again
 * only when the language code has changed, and leave grouping and tick arithmetic to the rules
 * functions. The cache has no lock, so whatever reaches it must stay on one thread.
 */
#include "desktop/window/locale_format.h"

#include <windows.h>

#include "catalogue/translator.h"
#include "desktop/window/locale_format_rules.h"

namespace qbzip {
namespace {

// The cache the Part allows: made for one language code, from the UI thread.
struct UiLocaleCache {
  std::wstring languageCode;
  std::wstring localeName;
};

UiLocaleCache& Cache() {
  static UiLocaleCache cache;
  return cache;
}

std::wstring WidenedLanguageCode() {
  std::wstring code;
  for (const char* p = LanguageCode(); *p != '\0'; ++p) code += static_cast<wchar_t>(static_cast<unsigned char>(*p));
  return code;
}

}  // namespace

// The reference points into the cache, so its text changes when a later call finds another
// language. Copy it to keep it longer.
const std::wstring& ResolveUiLocaleName() {
  UiLocaleCache& cache = Cache();
  const std::wstring code = WidenedLanguageCode();
  if (code == cache.languageCode && !cache.localeName.empty()) return cache.localeName;
  const std::wstring candidate = CandidateLocaleName(code);
  wchar_t resolved[LOCALE_NAME_MAX_LENGTH] = {};
  const int length = ResolveLocaleName(candidate.c_str(), resolved, LOCALE_NAME_MAX_LENGTH);
  // A call that succeeds with an empty name counts as no match too; the candidate then stands in.
  cache.localeName = length > 0 && resolved[0] != L'\0' ? std::wstring(resolved) : candidate;
  cache.languageCode = code;
  return cache.localeName;
}

bool UiLanguageMatchesWindows() {
  wchar_t windowsName[LOCALE_NAME_MAX_LENGTH] = {};
  if (LCIDToLocaleName(GetUserDefaultUILanguage(), windowsName, LOCALE_NAME_MAX_LENGTH, 0) <= 0) return false;
  return SameUiLanguage(windowsName, ResolveUiLocaleName());
}

std::wstring FormatGroupedNumber(std::int64_t value) {
  if (value < 0) return {};
  wchar_t separator[8] = {};
  // A failed call, for instance for a separator that doesn't fit the buffer, leads to the comma
  // just as an empty one does.
  const bool given = GetLocaleInfoEx(ResolveUiLocaleName().c_str(), LOCALE_STHOUSAND, separator, 8) > 0;
  return GroupDigits(value, given && separator[0] != L'\0' ? separator : L",");
}

std::wstring FormatFileTime(std::int64_t seconds) {
  std::int64_t ticks = 0;
  if (!FileTimeTicks(seconds, ticks)) return {};
  // FILETIME holds the 64-bit count as two 32-bit halves, low half first.
  FILETIME fileTime{static_cast<DWORD>(static_cast<std::uint64_t>(ticks) & 0xFFFFFFFFu),
                    static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32)};
  SYSTEMTIME universal{}, local{};
  if (!FileTimeToSystemTime(&fileTime, &universal)) return {};
  // A null zone means the one currently set in Windows.
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local)) return {};
  const std::wstring& locale = ResolveUiLocaleName();
  wchar_t date[80] = {};
  if (GetDateFormatEx(locale.c_str(), DATE_SHORTDATE, &local, nullptr, date, 80, nullptr) <= 0) return {};
  wchar_t time[80] = {};
  // Without a time text the date is returned alone.
  if (GetTimeFormatEx(locale.c_str(), 0, &local, nullptr, time, 80) <= 0 || time[0] == L'\0') return date;
  return std::wstring(date) + L" " + time;
}

}  // namespace qbzip
