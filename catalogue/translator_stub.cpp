// Placeholder until the catalogue runtime lands: every text shows in Korean.
#include "catalogue/translator.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <vector>

// The argument itself comes back, null included, so the result lives exactly as long as the
// caller's text.
const wchar_t* TranslateStatic(const wchar_t* source) { return source; }
const char* TranslateUtf8(const char* source) { return source; }

std::string FormatTranslatedUtf8(const char* format, ...) {
  std::vector<char> buffer(32768);
  va_list args;
  va_start(args, format);
  int r = std::vsnprintf(buffer.data(), buffer.size(), format, args);
  va_end(args);
  // vsnprintf returns the length the whole text needs, so 32767 bytes still fit beside the
  // terminator, while 32768 means it was cut and the unfilled format goes out.
  if (r < 0 || static_cast<size_t>(r) >= buffer.size()) return format;
  return std::string(buffer.data(), static_cast<size_t>(r));
}

std::wstring FormatTranslated(const wchar_t* format, ...) {
  std::vector<wchar_t> buffer(32768);
  va_list args;
  va_start(args, format);
  int r = std::vswprintf(buffer.data(), buffer.size(), format, args);
  va_end(args);
  // vswprintf reports a text that does not fit as a negative value, not as the needed length, so
  // no size test follows.
  if (r < 0) return format;
  return std::wstring(buffer.data(), static_cast<size_t>(r));
}

const wchar_t* UiFontFace() { return L"Malgun Gothic"; }
unsigned char IsRightToLeft() { return 0; }
const char* LanguageCode() { return "ko"; }
std::int32_t MissCount() { return 0; }
std::string Utf16ToUtf8(const wchar_t*) { return {}; }
std::wstring Utf8ToUtf16(const char*) { return {}; }
