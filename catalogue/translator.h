// The translator: every text shown to a user is written in the code as its
// Korean source text and passed through here on its way out. Format strings
// are translated first and filled in afterwards.
//
// Rules for callers:
//  - Pass the Korean text as a literal directly at the call:
//      TranslateUtf8("…"), FormatTranslatedUtf8("…%s…", arg)      (UTF-8)
//      Translate(L"…"),     FormatTranslated(L"…%ls…", arg)         (wide)
//    A build check (ctest catalogue_keys_used) scans the sources for these
//    calls and fails when a literal is not a line of catalogue/keys.txt.
//  - Texts kept in static tables are written as TextKey(L"…") or
//    TextKeyUtf8("…"): the helpers return their argument unchanged and only
//    mark the literal for the same check. Translate such entries with
//    TranslateStatic / FormatTranslatedStatic (wide) or TranslateUtf8.
//  - The wide translator caches by the text's address, so it must only ever
//    see texts with static storage that never change. Translate and
//    FormatTranslated accept string literals (const arrays) only; a pointer,
//    a std::wstring or a writable buffer does not compile.
//  - In the wide formatter both %s and %ls take wide strings, %c a wchar_t;
//    in the narrow formatter %s takes UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

// Marks a catalogue key kept in a static table (see above).
constexpr const wchar_t* TextKey(const wchar_t* key) { return key; }
constexpr const char* TextKeyUtf8(const char* key) { return key; }

// Wide half (window texts, message boxes). Returns the cached translation, or
// `source` itself when there is none (or the language is Korean). Null gives
// null. The result stays valid until the process ends.
const wchar_t* TranslateStatic(const wchar_t* source);
template <std::size_t N>
inline const wchar_t* Translate(const wchar_t (&literal)[N]) { return TranslateStatic(literal); }
// A writable array's address may later hold another text: refuse it.
template <std::size_t N>
const wchar_t* Translate(wchar_t (&buffer)[N]) = delete;
inline const wchar_t* Translate(std::nullptr_t) { return nullptr; }

// Narrow half (UTF-8; the engine's messages). No cache, so any pointer is
// fine; the result points into constant data or is `source` itself.
const char* TranslateUtf8(const char* source);

// Translate the format, then fill it in. A text that would need more than
// 32,767 characters (or bytes), or whose filling fails, comes back as the
// translated format unfilled. The format is never null.
std::wstring FormatTranslatedStatic(const wchar_t* format, ...);
template <std::size_t N, typename... Args>
inline std::wstring FormatTranslated(const wchar_t (&format)[N], Args... args) {
  static_assert((std::is_scalar_v<Args> && ...),
                "printf arguments are numbers and pointers: pass text.c_str(), not a string object");
  return FormatTranslatedStatic(format, args...);
}
template <std::size_t N, typename... Args>
std::wstring FormatTranslated(wchar_t (&format)[N], Args... args) = delete;

std::string FormatTranslatedUtf8(const char* format, ...)
    __attribute__((format(gnu_printf, 1, 2)));

// The chosen language.
const wchar_t* UiFontFace();      // UI font face, e.g. L"Segoe UI"
unsigned char IsRightToLeft();    // 1 for Arabic and Persian
const char* LanguageCode();       // lower-case code, e.g. "en", "zh-tw"
std::int32_t MissCount();         // lookups so far that found no translation

// Conversions; invalid input becomes U+FFFD, null or empty gives empty.
std::string Utf16ToUtf8(const wchar_t* text);
std::wstring Utf8ToUtf16(const char* text);
