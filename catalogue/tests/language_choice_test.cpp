// Choosing the language from its five sources, and the platform readers of
// those sources on the system the test runs on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "catalogue/catalogue.h"
#include "catalogue/translator.h"

namespace {

// Tests the choice of language in two ways: as a decision over made-up sources, and through the
// readers that fetch those sources from the running system. The table test copies each row into a
// LanguageSources, hands it to ChooseLanguageFrom and turns the returned index into a code, so it
// depends on no real environment or registry. The reader tests do change such state and read it
// back, with one branch built for Windows and another for other systems. Tests that set
// environment variables end with them unset, so a test added later must set what it needs.
struct ChoiceCase {
  const char* name;
  // An empty list stands for no command line at all. Otherwise the first entry is skipped, so a
  // lone L"--lang=fr" chooses nothing.
  std::vector<std::wstring> arguments;  // program name first
  std::wstring environment;
  std::wstring registry;
  // A Windows language identifier: the low ten bits are the language, the rest the region. 0x0C04
  // is language 0x04 (Chinese) with region 3 (Hong Kong). 0 means none.
  std::uint16_t uiLanguage;
  const char* expected;
};

// The range check makes an index such as -1 show up as "(none)" in a failure message instead of
// reading outside LanguageTable.
const char* CodeOf(int row) { return row >= 0 && row < LanguageCount ? LanguageTable[row].code : "(none)"; }

// The order under test is command line, QB_LANG, registry, UI language, then "en". A source that
// is empty or names no known language hands over to the next one.
TEST(LanguageChoice, PicksTheFirstSourceThatNamesAKnownLanguage) {
  const std::wstring prog = L"quorbit-zip.exe";
  // A value that is no known code is examined again as an argument. In "--lang --zip-here
  // --lang=fr", --zip-here is no code, then counts as the job switch and ends the scan, so fr is
  // never reached and the result is "en".
  const ChoiceCase cases[] = {
      {"switch then code", {prog, L"--lang", L"de"}, L"", L"", 0, "de"},
      {"joined code in upper case", {prog, L"--lang=DE"}, L"", L"", 0, "de"},
      {"switch only counts in lower case", {prog, L"--LANG=de", L"--Lang", L"de"}, L"", L"", 0, "en"},
      {"unknown code passed over", {prog, L"--lang", L"xx", L"--lang=fr"}, L"", L"", 0, "fr"},
      {"next argument examined in its own turn", {prog, L"--lang", L"--lang=fr"}, L"", L"", 0, "fr"},
      {"switch last falls to QB_LANG", {prog, L"a.zip", L"--lang"}, L"it", L"", 0, "it"},
      {"empty joined code skipped", {prog, L"--lang=", L"x.zip"}, L"es", L"", 0, "es"},
      {"switch last, no QB_LANG, falls further", {prog, L"--lang"}, L"", L"", 0x0407, "de"},
      {"program name is not an argument", {L"--lang=fr"}, L"", L"", 0, "en"},
      {"command line beats the rest", {prog, L"--lang=ja"}, L"de", L"fr", 0x0412, "ja"},
      // Options are read by position: an option's value is a name, never the
      // switch, and quorbit-zip reads all after its job switch as paths.
      {"entry named like the switch", {L"quorbit-arc.exe", L"extract", L"--only", L"--lang", L"de"}, L"it", L"", 0,
       "it"},
      {"entry named like the joined switch", {L"quorbit-arc.exe", L"delete", L"--in", L"a.zip", L"--only",
       L"--lang=fr"}, L"it", L"", 0, "it"},
      {"renamed to the switch", {L"quorbit-arc.exe", L"rename", L"--from", L"--lang", L"--to", L"fr"}, L"", L"", 0,
       "en"},
      {"switch among the options", {L"quorbit-arc.exe", L"list", L"--in", L"a.zip", L"--lang", L"ja"}, L"it", L"", 0,
       "ja"},
      {"paths after a job switch", {prog, L"--zip-each", L"a.txt", L"--lang", L"de", L"--lang=fr"}, L"it", L"", 0,
       "it"},
      {"switch before the job switch", {prog, L"--lang", L"de", L"--extract-here", L"--lang=fr"}, L"", L"", 0, "de"},
      {"job switch as the value", {prog, L"--lang", L"--zip-here", L"--lang=fr"}, L"", L"", 0, "en"},
      {"QB_LANG beats the registry", {prog}, L"zh-TW", L"fr", 0, "zh-tw"},
      {"unknown QB_LANG falls to the registry", {prog}, L"klingon", L"sv", 0, "sv"},
      {"empty QB_LANG falls to the registry", {prog}, L"", L"nl", 0, "nl"},
      {"unknown registry value falls to the UI language", {}, L"", L"xx", 0x0415, "pl"},
      {"no command line at all", {}, L"", L"", 0x0419, "ru"},
      {"Chinese, Hong Kong", {}, L"", L"", 0x0C04, "zh-tw"},
      {"Chinese, Taiwan", {}, L"", L"", 0x0404, "zh-tw"},
      {"Chinese, Macao", {}, L"", L"", 0x1404, "zh-tw"},
      {"Chinese, PRC", {}, L"", L"", 0x0804, "zh-cn"},
      {"Chinese, Singapore", {}, L"", L"", 0x1004, "zh-cn"},
      {"Portuguese, Portugal", {}, L"", L"", 0x0816, "pt"},
      {"Portuguese, Brazil", {}, L"", L"", 0x0416, "pt"},
      {"Norwegian Bokmal", {}, L"", L"", 0x0414, "nb"},
      {"Norwegian Nynorsk", {}, L"", L"", 0x0814, "nb"},
      {"Korean", {}, L"", L"", 0x0412, "ko"},
      {"Arabic, Egypt", {}, L"", L"", 0x0C01, "ar"},
      {"Greek has no row", {}, L"", L"", 0x0408, "en"},
      {"no UI language", {}, L"", L"", 0, "en"},
  };
  for (const ChoiceCase& c : cases) {
    // Built anew for each row so that no source carries over from the row before.
    LanguageSources sources;
    sources.arguments = c.arguments;
    sources.environment = c.environment;
    sources.registry = c.registry;
    sources.uiLanguage = c.uiLanguage;
    EXPECT_STREQ(CodeOf(ChooseLanguageFrom(sources)), c.expected) << c.name;
  }
}

// The numbers are positions in LanguageTable, so reordering its rows means changing them here. The
// whole code must match: "zh" is not taken as a prefix of "zh-tw", and a trailing space is enough
// to fail.
TEST(LanguageChoice, LanguageIndexIgnoresAsciiCaseOnly) {
  EXPECT_EQ(LanguageIndex("ko"), 0);
  EXPECT_EQ(LanguageIndex("en"), 1);
  EXPECT_EQ(LanguageIndex("ZH-tw"), 4);
  EXPECT_EQ(LanguageIndex("Hi"), 25);
  EXPECT_EQ(LanguageIndex("zh"), -1);
  EXPECT_EQ(LanguageIndex("zh-tw "), -1);
  EXPECT_EQ(LanguageIndex(""), -1);
  EXPECT_EQ(LanguageIndex(nullptr), -1);
  // U+0130 (dotted capital I) lower-cases to "i" in some locales; not here.
  EXPECT_EQ(LanguageIndex("\xC4\xB0t"), -1);
}

// Null removes the variable, while an empty string leaves it set but empty; the tests need both
// states.
void SetLanguageVariable(const wchar_t* value) {
#if defined(_WIN32)
  SetEnvironmentVariableW(L"QB_LANG", value);
#else
  if (value == nullptr) {
    unsetenv("QB_LANG");
  } else {
    setenv("QB_LANG", Utf16ToUtf8(value).c_str(), 1);
  }
#endif
}

// The limit is 31 units plus the terminator. On Windows a 32-unit value makes the call report 33,
// the size it needs, and the reader then returns nothing rather than a shortened code.
TEST(LanguageSourcesOfThisSystem, QbLangMustFitIn32Units) {
  const std::wstring thirtyOne(31, L'a');
  const std::wstring thirtyTwo(32, L'a');
  SetLanguageVariable(L"de");
  EXPECT_EQ(ReadLanguageEnvironment(), L"de");
  SetLanguageVariable(thirtyOne.c_str());
  EXPECT_EQ(ReadLanguageEnvironment(), thirtyOne);
  SetLanguageVariable(thirtyTwo.c_str());
  EXPECT_EQ(ReadLanguageEnvironment(), L"");
  SetLanguageVariable(L"");
  EXPECT_EQ(ReadLanguageEnvironment(), L"");
  SetLanguageVariable(nullptr);
  EXPECT_EQ(ReadLanguageEnvironment(), L"");
}

TEST(LanguageSourcesOfThisSystem, CommandLineIsReadWithTheProgramFirst) {
  std::vector<std::wstring> arguments;
  ASSERT_TRUE(ReadProcessArguments(arguments));
  ASSERT_FALSE(arguments.empty());
  // Searches for the name because the first argument may also carry a directory and an extension.
  // Renaming the test program breaks this line.
  EXPECT_NE(arguments[0].find(L"catalogue_choice_test"), std::wstring::npos);
}

#if defined(_WIN32)

// Quotes are removed, so a quoted "--lang" looks the same as a bare one. In the last argument two
// backslashes before a quote give one backslash, and the quote then opens a quoted part: a\\"b c"
// becomes a\b c.
TEST(LanguageSourcesOfThisSystem, CommandLineSplitsByWindowsRules) {
  std::vector<std::wstring> arguments;
  ASSERT_TRUE(SplitCommandLine(L"\"C:\\Program Files\\q.exe\" \"--lang\" de \"--lang=zh tw\" a\\\\\"b c\"",
                               arguments));
  const std::vector<std::wstring> expected = {L"C:\\Program Files\\q.exe", L"--lang", L"de",
                                              L"--lang=zh tw", L"a\\b c"};
  EXPECT_EQ(arguments, expected);
}

// Writes under a key of its own so that other programs running meanwhile in
// the same prefix keep choosing as before.
class RegistryLanguage : public ::testing::Test {
 protected:
  // The process id keeps test programs running at the same time out of each other's key. Write
  // access is enough here, since ReadLanguageRegistry opens its own handle for reading.
  void SetUp() override {
    subKey_ = L"Software\\Quorbit\\CatalogueTest" + std::to_wstring(GetCurrentProcessId());
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, subKey_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              &key_, nullptr),
              ERROR_SUCCESS);
  }
  // Also runs when SetUp fails, in which case key_ may still be null. Only the last key of the
  // path is deleted; parents that SetUp had to create stay.
  void TearDown() override {
    if (key_ != nullptr) RegCloseKey(key_);
    RegDeleteKeyW(HKEY_CURRENT_USER, subKey_.c_str());
  }
  // The byte count alone decides whether the terminator is stored: L"fr" takes 6 bytes with it and
  // 4 without. A failed assertion leaves only this helper, and the calling test goes on.
  void Store(DWORD type, const std::wstring& units, bool withTerminator = true) {
    const DWORD bytes = static_cast<DWORD>((units.size() + (withTerminator ? 1 : 0)) * sizeof(wchar_t));
    ASSERT_EQ(RegSetValueExW(key_, L"Lang", 0, type, reinterpret_cast<const BYTE*>(units.c_str()), bytes),
              ERROR_SUCCESS);
  }
  std::wstring subKey_;
  HKEY key_ = nullptr;
};

TEST_F(RegistryLanguage, OnlyAShortRegSzCounts) {
  EXPECT_EQ(ReadLanguageRegistry(subKey_.c_str()), L"") << "no value yet";
  Store(REG_SZ, L"fr");
  EXPECT_EQ(ReadLanguageRegistry(subKey_.c_str()), L"fr");
  // Works because the reader zeroes its buffer first, so the unit after "de" is already NUL.
  Store(REG_SZ, L"de", false);
  EXPECT_EQ(ReadLanguageRegistry(subKey_.c_str()), L"de") << "stored without its terminator";
  Store(REG_EXPAND_SZ, L"de");
  EXPECT_EQ(ReadLanguageRegistry(subKey_.c_str()), L"") << "wrong type";
  Store(REG_SZ, std::wstring(32, L'x'));
  EXPECT_EQ(ReadLanguageRegistry(subKey_.c_str()), L"") << "66 bytes do not fit in 64";
  // 31 units fill all but the last place of the reader's buffer, which is the one it overwrites
  // with NUL.
  Store(REG_SZ, std::wstring(31, L'x'), false);
  EXPECT_EQ(ReadLanguageRegistry(subKey_.c_str()), std::wstring(31, L'x')) << "62 bytes, no terminator";
  // 64 bytes without a terminator fit on Windows (and are cut to 31 units);
  // Wine wants room for a terminator it adds and reports them as too long.
  Store(REG_SZ, std::wstring(32, L'x'), false);
  EXPECT_LE(ReadLanguageRegistry(subKey_.c_str()).size(), 31u);
  EXPECT_EQ(ReadLanguageRegistry(L"Software\\Quorbit\\NoSuchKeyForTests"), L"");
}

#else

// The encoding after the dot plays no part, and a bare "de" gets the same identifier as de_DE.
// Names that give no language map to 0, which lets the choice fall through to its default.
TEST(LanguageSourcesOfThisSystem, LocaleNamesMapToWindowsLanguageIds) {
  const struct {
    const char* locale;
    std::uint16_t langId;
  } cases[] = {
      {"de_DE.UTF-8", 0x0407}, {"de", 0x0407},        {"zh_TW", 0x0404},       {"zh_HK.UTF-8", 0x0C04},
      {"zh_CN.GB2312", 0x0804}, {"zh_SG", 0x1004},    {"pt_BR", 0x0416},       {"pt_PT.UTF-8", 0x0816},
      {"nb_NO.UTF-8", 0x0414},  {"nn_NO", 0x0814},     {"el_GR.UTF-8", 0x0408}, {"ko_KR.eucKR", 0x0412},
      {"sr_RS@latin", 0},       {"C", 0},              {"C.UTF-8", 0},          {"POSIX", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(LangIdOfLocale(c.locale), c.langId) << c.locale;
}

// LC_ALL comes before LC_MESSAGES, and that before LANG. An empty variable counts as unset, which
// is why the first check gets French from LANG.
TEST(LanguageSourcesOfThisSystem, LocaleVariablesInPosixPrecedence) {
  setenv("LANG", "fr_FR.UTF-8", 1);
  setenv("LC_MESSAGES", "", 1);
  unsetenv("LC_ALL");
  EXPECT_EQ(ReadUserUiLanguage(), 0x040C);
  setenv("LC_MESSAGES", "ja_JP.UTF-8", 1);
  EXPECT_EQ(ReadUserUiLanguage(), 0x0411);
  // C ends the search with 0; it does not fall back to the Japanese still set in LC_MESSAGES.
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(ReadUserUiLanguage(), 0) << "LC_ALL=C means no language";
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  unsetenv("LANG");
  EXPECT_EQ(ReadUserUiLanguage(), 0);
  EXPECT_EQ(ReadLanguageRegistry(L"Software\\Quorbit"), L"") << "no registry here";
}

#endif

}  // namespace
