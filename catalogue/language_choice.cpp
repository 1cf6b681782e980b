// Choosing the user's language: command line, QB_LANG, the registry, the
// Windows UI language, then English. Nothing here fails; every unusable value
// passes the choice on to the next source.
#include <cstring>
#include <string>

#include "catalogue/catalogue.h"
#include "command_words/command_words.h"
#include "catalogue/translator.h"

namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringAsciiCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    if (AsciiLower(*a) != AsciiLower(*b)) return false;
  }
  return *a == *b;
}

int IndexOfCandidate(const std::wstring& candidate) {
  if (candidate.empty()) return -1;
  return LanguageIndex(Utf16ToUtf8(candidate.c_str()).c_str());
}

int FromArguments(const std::vector<std::wstring>& arguments) {
  static const std::wstring kSwitch = L"--lang";
  static const std::wstring kJoined = L"--lang=";
  // Read by position, as the programs read their options: the value of
  // another option (an entry named "--lang" after "--only") and whatever
  // follows quorbit-zip's job switch (paths) never choose the language.
  const std::size_t end = JobSwitchIndex(arguments);
  for (std::size_t i = 1; i < end; ++i) {
    const std::wstring& argument = arguments[i];
    std::wstring candidate;
    if (argument == kSwitch) {
      // The next argument is offered here and still examined in its own turn.
      if (i + 1 < end) candidate = arguments[i + 1];
    } else if (argument.size() > 6 && argument.compare(0, kJoined.size(), kJoined) == 0) {
      candidate = argument.substr(kJoined.size());
    } else if (TakesOptionValue(argument)) {
      ++i;
      continue;
    }
    int index = IndexOfCandidate(candidate);
    if (index >= 0) return index;
  }
  return -1;
}

int FromUiLanguage(std::uint16_t langId) {
  if (langId == 0) return -1;
  for (int row = 0; row < LanguageCount; ++row) {
    for (std::int32_t exact : LanguageTable[row].exactLangIds) {
      if (exact == 0) break;
      if (exact == langId) return row;
    }
  }
  // A row with an exact list is never chosen by its primary id alone.
  const std::int32_t primary = langId & 0x3FF;
  for (int row = 0; row < LanguageCount; ++row) {
    if (LanguageTable[row].primaryLangId == primary && LanguageTable[row].exactLangIds[0] == 0) {
      return row;
    }
  }
  return -1;
}

}  // namespace

int LanguageIndex(const char* code) {
  if (code == nullptr) return -1;
  for (int row = 0; row < LanguageCount; ++row) {
    if (EqualsIgnoringAsciiCase(LanguageTable[row].code, code)) return row;
  }
  return -1;
}

int ChooseLanguageFrom(const LanguageSources& sources) {
  int index = FromArguments(sources.arguments);
  if (index < 0) index = IndexOfCandidate(sources.environment);
  if (index < 0) index = IndexOfCandidate(sources.registry);
  if (index < 0) index = FromUiLanguage(sources.uiLanguage);
  if (index < 0) index = LanguageIndex("en");
  if (index < 0) index = 0;
  return index;
}

LanguageSources ReadLanguageSources() {
  LanguageSources sources;
  if (!ReadProcessArguments(sources.arguments)) sources.arguments.clear();
  sources.environment = ReadLanguageEnvironment();
  sources.registry = ReadLanguageRegistry(L"Software\\Quorbit");
  sources.uiLanguage = ReadUserUiLanguage();
  return sources;
}

int ChooseLanguage() { return ChooseLanguageFrom(ReadLanguageSources()); }
