// The real catalogue in the languages whose scripts are furthest from the
// Korean sources: Arabic and Persian (right to left) and Thai and Hindi
// (combining marks, no Latin letters). Each ctest run picks one of them
// through QB_LANG. Formats are filled after translation, so what matters is
// that the arguments land where the translation puts its placeholders and
// that the text around them comes through the UTF-8 and UTF-16 conversions
// unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "catalogue/catalogue.h"
#include "catalogue/translator.h"

namespace {

struct ScriptLanguage {
  const char* code;
  const wchar_t* font;
  unsigned char rightToLeft;
};

const ScriptLanguage kScriptLanguages[] = {
    {"ar", L"Segoe UI", 1},
    {"fa", L"Segoe UI", 1},
    {"th", L"Leelawadee UI", 0},
    {"hi", L"Nirmala UI", 0},
};

const ScriptLanguage* ChosenScriptLanguage() {
  for (const ScriptLanguage& language : kScriptLanguages) {
    if (std::strcmp(language.code, LanguageCode()) == 0) return &language;
  }
  return nullptr;
}

// The translation with each placeholder of the given kind replaced by the
// next argument, which is what the formatter must produce.
template <typename Text>
Text FillByHand(Text format, const Text& placeholder, std::initializer_list<Text> arguments) {
  std::size_t from = 0;
  for (const Text& argument : arguments) {
    const std::size_t at = format.find(placeholder, from);
    if (at == Text::npos) break;
    format.replace(at, placeholder.size(), argument);
    from = at + argument.size();
  }
  return format;
}

TEST(ScriptLanguages, EveryLanguageHasTheWholeCatalogue) {
  for (const LanguageRow& row : LanguageTable) {
    if (std::strcmp(row.code, "ko") == 0) continue;
    EXPECT_NE(row.pairs, nullptr) << row.code;
    EXPECT_EQ(row.pairCount, CatalogueKeyCount) << row.code;
  }
}

TEST(ScriptLanguages, LanguageRowMatchesItsScript) {
  const ScriptLanguage* language = ChosenScriptLanguage();
  ASSERT_NE(language, nullptr) << "QB_LANG chose " << LanguageCode();
  EXPECT_STREQ(UiFontFace(), language->font);
  EXPECT_EQ(IsRightToLeft(), language->rightToLeft);
}

TEST(ScriptLanguages, WideFormatFillsTheTranslatedPlaceholders) {
  ASSERT_NE(ChosenScriptLanguage(), nullptr);
  const char* translation = FindTranslation("파일 %ls개 · 폴더 %ls개%ls");
  ASSERT_NE(translation, nullptr);
  const std::wstring expected =
      FillByHand<std::wstring>(Utf8ToUtf16(translation), L"%ls", {L"3", L"12", L" (2)"});
  EXPECT_EQ(FormatTranslated(L"파일 %ls개 · 폴더 %ls개%ls", L"3", L"12", L" (2)"), expected);
  EXPECT_EQ(expected.find(L'%'), std::wstring::npos);
  EXPECT_NE(expected.find(L"12"), std::wstring::npos);

  // A translated menu text keeps its accelerator and its shortcut after the tab.
  const std::wstring menu = Translate(L"이름 바꾸기(&M)\tF2");
  EXPECT_NE(menu.find(L"(&M)"), std::wstring::npos) << Utf16ToUtf8(menu.c_str());
  EXPECT_EQ(menu.substr(menu.size() - 3), L"\tF2");
  EXPECT_EQ(MissCount(), 0);
}

TEST(ScriptLanguages, EngineFormatKeepsItsProgramWordAndNumbers) {
  ASSERT_NE(ChosenScriptLanguage(), nullptr);
  const char* key = "egg: 푼 크기가 다릅니다(%llu != %llu): %s";
  const char* translation = FindTranslation(key);
  ASSERT_NE(translation, nullptr);
  std::string expected = FillByHand<std::string>(translation, "%llu", {"10", "4294967296"});
  expected = FillByHand<std::string>(expected, "%s", {"폴더/ملف.txt"});
  const std::string filled =
      FormatTranslatedUtf8("egg: 푼 크기가 다릅니다(%llu != %llu): %s", 10ULL, 4294967296ULL, "폴더/ملف.txt");
  EXPECT_EQ(filled, expected);
  EXPECT_EQ(filled.rfind("egg: ", 0), 0u);
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(filled.c_str()).c_str()), filled);
}

}  // namespace
