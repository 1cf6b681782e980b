// The translator: every text shown to a user is written in the code as its
// Korean source text and passed through here on its way out. Format strings
// are translated first and filled in afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Wide half (window texts, message boxes). The cache is keyed by the text's
// address, so only texts with static storage may be passed: string literals
// (through the array overload) or entries of static tables (TranslateStatic).
const wchar_t* TranslateStatic(const wchar_t* source);
template <std::size_t N>
inline const wchar_t* Translate(const wchar_t (&literal)[N]) { return TranslateStatic(literal); }
inline const wchar_t* Translate(std::nullptr_t) { return nullptr; }

// Narrow half (UTF-8; the engine's messages). No cache, so any pointer is fine.
const char* TranslateUtf8(const char* source);

// Translate the format, then fill it in. In the wide formatter both %s and
// %ls take wide strings; in the narrow one %s takes UTF-8.
std::wstring FormatTranslated(const wchar_t* format, ...);
std::string FormatTranslatedUtf8(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

const wchar_t* UiFontFace();
unsigned char IsRightToLeft();
const char* LanguageCode();
std::int32_t MissCount();

std::string Utf16ToUtf8(const wchar_t* text);
std::wstring Utf8ToUtf16(const char* text);
