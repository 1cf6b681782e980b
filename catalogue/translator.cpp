// The translator's two halves over the catalogue, and the format helpers.
#include "catalogue/translator.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "catalogue/catalogue.h"

namespace {

// Formatted texts get 256 units first and double up to 32,768; past that the
// translated format is shown unfilled.
constexpr std::size_t kFirstFormatSize = 256;
constexpr int kFormatTries = 8;

const LanguageRow& ChosenRow(CatalogueState& state) { return LanguageTable[state.languageIndex]; }

bool IsSourceLanguage(CatalogueState& state) { return std::strcmp(ChosenRow(state).code, "ko") == 0; }

}  // namespace

const wchar_t* TranslateStatic(const wchar_t* source) {
  if (source == nullptr) return nullptr;
  CatalogueState& state = Catalogue();
  if (IsSourceLanguage(state)) return source;
  {
    SharedHold hold(state.lock);
    auto hit = state.cache.find(source);
    if (hit != state.cache.end()) return hit->second.c_str();
  }
  // Converted and looked up outside the lock: both may take a while and
  // neither touches the cache.
  const std::string utf8 = Utf16ToUtf8(source);
  const char* translation = FindTranslationIn(ChosenRow(state), utf8.c_str());
  if (translation == nullptr) {
    state.missCount.fetch_add(1);
    return source;
  }
  std::wstring wide = Utf8ToUtf16(translation);
  ExclusiveHold hold(state.lock);
  // An entry another thread added meanwhile stays; earlier callers may hold it.
  auto entry = state.cache.try_emplace(source, std::move(wide)).first;
  return entry->second.c_str();
}

const char* TranslateUtf8(const char* source) {
  if (source == nullptr) return nullptr;
  CatalogueState& state = Catalogue();
  if (IsSourceLanguage(state)) return source;
  const char* translation = FindTranslationIn(ChosenRow(state), source);
  if (translation == nullptr) {
    state.missCount.fetch_add(1);
    return source;
  }
  return translation;
}

std::wstring FormatTranslatedStatic(const wchar_t* format, ...) {
  if (format == nullptr) return {};
  const wchar_t* translated = TranslateStatic(format);
  std::wstring text(kFirstFormatSize, L'\0');
  for (int attempt = 0; attempt < kFormatTries; ++attempt) {
    if (attempt > 0) text.assign(text.size() * 2, L'\0');
    va_list args;
    va_start(args, format);
    const int written = PrintWideBounded(text.data(), text.size(), translated, args);
    va_end(args);
    // Platforms differ on what a cut-off text returns (-1, the needed length,
    // or exactly the size without a terminator): only this means it fitted.
    if (written >= 0 && static_cast<std::size_t>(written) < text.size()) {
      text.resize(static_cast<std::size_t>(written));
      return text;
    }
  }
  return translated;
}

std::string FormatTranslatedUtf8(const char* format, ...) {
  if (format == nullptr) return {};
  const char* translated = TranslateUtf8(format);
  std::string text(kFirstFormatSize, '\0');
  for (int attempt = 0; attempt < kFormatTries; ++attempt) {
    if (attempt > 0) text.assign(text.size() * 2, '\0');
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(text.data(), text.size(), translated, args);
    va_end(args);
    // C99 returns the length it needed when the text was cut.
    if (written >= 0 && static_cast<std::size_t>(written) < text.size()) {
      text.resize(static_cast<std::size_t>(written));
      return text;
    }
  }
  return translated;
}

const wchar_t* UiFontFace() { return ChosenRow(Catalogue()).fontFace; }

unsigned char IsRightToLeft() { return static_cast<unsigned char>(ChosenRow(Catalogue()).rightToLeft); }

const char* LanguageCode() { return ChosenRow(Catalogue()).code; }

std::int32_t MissCount() { return Catalogue().missCount.load(); }

std::string Utf16ToUtf8(const wchar_t* text) {
  if (text == nullptr || *text == L'\0') return {};
  return WideToUtf8(text, std::wcslen(text));
}

std::wstring Utf8ToUtf16(const char* text) {
  if (text == nullptr || *text == '\0') return {};
  return Utf8ToWide(text, std::strlen(text));
}
