/*
 * Works out locale names, grouped digits and file times by computation alone. The functions share
 * no state and can be called in any order. Input out of range is reported by an empty text or by
 * false.
 */
#include "desktop/window/locale_format_rules.h"

#include <limits>

namespace qbzip {
namespace {

constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kTicksFrom1601To1970 = 116444736000000000;

wchar_t LowerAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }
wchar_t UpperAscii(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

// Locale names are ASCII, so ASCII lowering is the system's lowering here.
std::wstring LowerLocaleName(std::wstring name) {
  for (wchar_t& c : name) c = LowerAscii(c);
  return name;
}

// Without a dash, find gives npos and the whole name is kept: "zh-cn" gives "zh", "ko" stays "ko".
std::wstring PrimarySubtag(const std::wstring& name) { return name.substr(0, name.find(L'-')); }

}  // namespace

std::wstring CandidateLocaleName(const std::wstring& languageCode) {
  std::wstring candidate = languageCode;
  const std::size_t dash = candidate.find(L'-');
  if (dash != std::wstring::npos)
    for (std::size_t k = dash + 1; k < candidate.size(); ++k) candidate[k] = UpperAscii(candidate[k]);
  return candidate;
}

bool SameUiLanguage(const std::wstring& windowsLocale, const std::wstring& uiLocale) {
  const std::wstring windowsName = LowerLocaleName(windowsLocale);
  const std::wstring uiName = LowerLocaleName(uiLocale);
  const std::wstring language = PrimarySubtag(windowsName);
  if (language != PrimarySubtag(uiName)) return false;
  if (language != L"zh") return true;
  return windowsName == uiName;
}

std::wstring GroupDigits(std::int64_t value, const std::wstring& separator) {
  if (value < 0) return {};
  const std::wstring digits = std::to_wstring(value);
  std::wstring text;
  text.reserve(digits.size() + digits.size() / 3 * separator.size());
  for (std::size_t k = 0; k < digits.size(); ++k) {
    // For 1234567 the count runs 7, 6, 5, 4, 3, 2, 1, so separators go before the 2 and the 5:
    // 1,234,567. The test k > 0 keeps 123456 from starting with one.
    const std::size_t remaining = digits.size() - k;  // this digit and those after it
    if (k > 0 && remaining % 3 == 0) text += separator;
    text += digits[k];
  }
  return text;
}

bool FileTimeTicks(std::int64_t seconds, std::int64_t& ticks) {
  // The limit is worked out by division, so seconds are checked before the multiplication that
  // could overflow. The assertion ties the result to the header's constant. On false, ticks is
  // left untouched.
  constexpr std::int64_t kLastSecond =
      (std::numeric_limits<std::int64_t>::max() - kTicksFrom1601To1970) / kTicksPerSecond;
  static_assert(kLastSecond == kLastFileTimeSecond);
  if (seconds <= 0 || seconds > kLastSecond) return false;
  ticks = seconds * kTicksPerSecond + kTicksFrom1601To1970;
  return true;
}

}  // namespace qbzip
