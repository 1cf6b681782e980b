// The catalogue behind the translator: the constant language table with its
// pair arrays (generated at build time from catalogue/translations/*.tsv),
// the process-wide state and the one-time choice of the language. Only the
// catalogue's own sources and its tests include this header; everything else
// goes through translator.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalogue/platform.h"

struct TranslationPair {
  const char* source;       // Korean source text (UTF-8), the key
  const char* translation;  // the language's text (UTF-8)
};

struct LanguageRow {
  const char* code;              // lower case: "ko", "zh-tw"
  std::int32_t primaryLangId;    // low 10 bits of a Windows LANGID
  std::int32_t exactLangIds[4];  // full LANGIDs selecting this row; ends at the first 0
  const wchar_t* fontFace;       // UI font face
  std::int32_t rightToLeft;      // 1 when written right to left
  const TranslationPair* pairs;  // sorted by source in strcmp order; null when none
  std::int32_t pairCount;
};

constexpr int LanguageCount = 26;
// Generated data: row 0 is Korean, the language of the source texts, row 1 English.
extern const LanguageRow LanguageTable[LanguageCount];
// Every key of the catalogue, in strcmp order.
extern const char* const CatalogueKeys[];
extern const int CatalogueKeyCount;

struct CatalogueState {
  std::int32_t languageIndex = -1;
  ReaderWriterLock lock;  // guards cache
  // Source text address -> its translation in UTF-16. Entries are only ever
  // added; node-based, so a string never moves once inserted.
  std::unordered_map<const wchar_t*, std::wstring> cache;
  std::atomic<std::int32_t> missCount{0};
};

// The process-wide state; the first call chooses the language.
CatalogueState& Catalogue();

// What each source of the language choice offers, as read by the platform
// layer (ReadLanguageSources). Split out so that the choice can be tested
// with any combination of values.
struct LanguageSources {
  // The process command line split into arguments, program name first;
  // empty when it could not be read or split.
  std::vector<std::wstring> arguments;
  // QB_LANG; empty when unset, empty or too long for its 32-unit buffer.
  std::wstring environment;
  // HKCU Software\Quorbit Lang; empty when missing or not a usable REG_SZ.
  std::wstring registry;
  // The user's UI LANGID; 0 when there is none.
  std::uint16_t uiLanguage = 0;
};

LanguageSources ReadLanguageSources();
int ChooseLanguageFrom(const LanguageSources& sources);
int ChooseLanguage();  // ChooseLanguageFrom(ReadLanguageSources())

// Row of `code` (ASCII case ignored), or -1.
int LanguageIndex(const char* code);

// Translation of `source` in the chosen language, or null.
const char* FindTranslation(const char* source);
// The same over a given row.
const char* FindTranslationIn(const LanguageRow& row, const char* source);
