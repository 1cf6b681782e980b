// The process-wide catalogue state and the lookup over the constant tables.
#include <cstring>

#include "catalogue/catalogue.h"

namespace {

CatalogueState& State() {
  // Constructed on first use under the language runtime's thread-safe static
  // initialisation and destroyed at process exit.
  static CatalogueState state;
  return state;
}

OnceFlag& LanguageChosen() {
  static OnceFlag flag;
  return flag;
}

void ChooseOnce() { State().languageIndex = ChooseLanguage(); }

}  // namespace

CatalogueState& Catalogue() {
  CatalogueState& state = State();
  RunOnce(LanguageChosen(), ChooseOnce);
  return state;
}

const char* FindTranslationIn(const LanguageRow& row, const char* source) {
  if (row.pairs == nullptr || row.pairCount <= 0 || source == nullptr) return nullptr;
  std::int32_t low = 0;
  std::int32_t high = row.pairCount;
  while (low < high) {
    const std::int32_t mid = low + (high - low) / 2;
    const int order = std::strcmp(row.pairs[mid].source, source);
    if (order == 0) return row.pairs[mid].translation;
    if (order > 0) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return nullptr;
}

const char* FindTranslation(const char* source) {
  return FindTranslationIn(LanguageTable[Catalogue().languageIndex], source);
}
