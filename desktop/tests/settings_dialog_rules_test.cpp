// What the settings dialog selects for stored values, what it stores for a
// selection, and its computed texts.
#include "desktop/jobs/settings_dialog_rules.h"

#include <gtest/gtest.h>

#include "catalogue/translator.h"

namespace qbzip {
namespace {

TEST(SettingsDialogRules, StoredValuesSelectTheirRowAndOthersTheDefaultRow) {
  struct Case {
    const char* what;
    int row;
    int expected;
  };
  // The rows are computed while the table is built, so the loop only compares them. Codes match
  // case-sensitively: "7Z" falls to row 0 although "7z" is a row. A split size is read as a
  // leading number, so "20971520MB" counts as 20971520 and gives row 2, while "MB20971520" has no
  // number at its start and gives row 0.
  const Case cases[] = {
      {"format zip", FormatRowOf(L"zip"), 0},
      {"format cpio (last)", FormatRowOf(L"cpio"), 13},
      {"format in upper case", FormatRowOf(L"7Z"), 0},
      {"format empty", FormatRowOf(L""), 0},
      {"level 0", LevelRowOf(0), 0},
      {"level 9", LevelRowOf(9), 4},
      {"level 5", LevelRowOf(5), 2},
      {"level 8", LevelRowOf(8), 3},
      {"encryption zipcrypt", EncryptionRowOf(L"zipcrypt"), 2},
      {"encryption AES256", EncryptionRowOf(L"AES256"), 0},
      {"split 25 MB", SplitRowOf(L"26214400"), 3},
      {"split DVD", SplitRowOf(L"4699717632"), 9},
      {"split with spaces and sign", SplitRowOf(L"  +10485760"), 1},
      {"split digits then text", SplitRowOf(L"20971520MB"), 2},
      {"split without leading digits", SplitRowOf(L"MB20971520"), 0},
      {"split empty", SplitRowOf(L""), 0},
      {"split negative", SplitRowOf(L"-10485760"), 0},
      {"split not a row", SplitRowOf(L"12345"), 0},
      {"split out of range", SplitRowOf(L"99999999999999999999999"), 0},
      {"font 12", FontSizeRowOf(12), 0},
      {"font 13", FontSizeRowOf(13), 0},
      {"font 20", FontSizeRowOf(20), 4},
      {"conflict skip", ConflictRowOf(L"skip"), 2},
      {"conflict Skip", ConflictRowOf(L"Skip"), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.row, c.expected) << c.what;
}

// Row -1 is what a combo box reports when nothing is selected, and 14 is one past cpio, the last
// format at row 13. Both must give the default instead of reading outside the table.
TEST(SettingsDialogRules, SelectionsStoreTheirValueAndNoSelectionTheDefault) {
  EXPECT_EQ(FormatCodeAt(1), L"7z");
  EXPECT_EQ(FormatCodeAt(-1), L"zip");
  EXPECT_EQ(FormatCodeAt(14), L"zip");
  EXPECT_EQ(LevelAt(4), 9u);
  // The default level is 6, which sits at row 2, so the fallback here is not simply the first row.
  EXPECT_EQ(LevelAt(-1), 6u);
  EXPECT_EQ(EncryptionCodeAt(1), L"aes128");
  EXPECT_EQ(EncryptionCodeAt(3), L"aes256");
  EXPECT_EQ(SplitTextAt(9), L"4699717632");
  EXPECT_EQ(SplitTextAt(0), L"0");
  EXPECT_EQ(SplitTextAt(-1), L"0");
  EXPECT_EQ(FontSizeAt(1), 14u);
  EXPECT_EQ(FontSizeAt(-1), 12u);
  EXPECT_EQ(ConflictCodeAt(1), L"overwrite");
  EXPECT_EQ(ConflictCodeAt(-1), L"ask");
  // What a stored value the rows do not hold comes back as on saving.
  EXPECT_EQ(FontSizeAt(FontSizeRowOf(13)), 12u);
  // Level 5 has no row of its own: it selects row 2, and row 2 stores 6. Opening the dialog and
  // pressing OK therefore changes such a value.
  EXPECT_EQ(LevelAt(LevelRowOf(5)), 6u);
  EXPECT_EQ(SplitTextAt(SplitRowOf(L"x")), L"0");
}

TEST(SettingsDialogRules, TempSizeAtItsUnitBoundaries) {
  struct Case {
    std::uint64_t bytes;
    const wchar_t* text;
  };
  // Units step by 1024, and the unit is chosen before rounding: 1048575 / 1024 is 1023.999, shown
  // as 1024.0 KB. GB is the largest unit, so 5 << 40 bytes become 5120.0 GB.
  const Case cases[] = {
      {0, L"0 B"},
      {1023, L"1023 B"},
      {1024, L"1.0 KB"},
      {1536, L"1.5 KB"},
      {1024 * 1024 - 1, L"1024.0 KB"},  // rounds up but stays in its unit
      {1024 * 1024, L"1.0 MB"},
      {1024ull * 1024 * 1024, L"1.0 GB"},
      {5ull << 40, L"5120.0 GB"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatTempSize(c.bytes), c.text) << c.bytes;
}

TEST(SettingsDialogRules, AssociationListsNameOursThenTheOpenOnlyOnes) {
  // Both sides go through Translate, so the test holds in any language. The comparison is exact,
  // including the space after the last extension.
  const std::wstring expected = std::wstring(Translate(L"기본 앱으로 가져가는 대상: ")) +
                                L".zip .7z .rar .tar .gz .tgz .bz2 .xz .zst .cab .lzh .iso .egg .alz\n" +
                                Translate(L"열기만 지원: ") +
                                L".tbz2 .txz .tzst .lz4 .lha .cpio .xar .jar .war .apk .gzip .z ";
  EXPECT_EQ(AssociationListsText(), expected);
}

TEST(SettingsDialogRules, DefaultAppStatusForEachOutcome) {
  AssociationResult all;
  all.ok = true;
  all.setExtensions = {L".zip", L".7z"};
  EXPECT_EQ(DefaultAppStatusText(all), std::wstring(Translate(L"기본 압축 프로그램으로 설정했습니다")) + L" (.zip · .7z)");
  // With ok set but no extensions listed, the bracketed list is left out altogether.
  all.setExtensions.clear();
  EXPECT_EQ(DefaultAppStatusText(all), Translate(L"기본 압축 프로그램으로 설정했습니다"));

  // ok keeps its default here; the non-empty setExtensions selects the partial text. The blocked
  // .7z is not named in it.
  AssociationResult partly;
  partly.setExtensions = {L".zip", L".rar"};
  partly.blockedExtensions = {L".7z"};
  EXPECT_EQ(DefaultAppStatusText(partly), std::wstring(Translate(L"일부만 설정되었습니다 (")) + L".zip · .rar" +
                                              Translate(L") — 나머지는 Windows 기본 앱 화면에서 골라 주십시오."));

  // Neither ok nor any extension set: the text just sends the user to the Windows page.
  EXPECT_EQ(DefaultAppStatusText(AssociationResult{}),
            Translate(L"Windows 기본 앱 화면에서 Quorbit Zip 을 골라 주십시오."));
}

TEST(SettingsDialogRules, TempTexts) {
  EXPECT_EQ(TempSummaryText(0, 0), Translate(L"비울 임시 파일이 없습니다."));
  EXPECT_EQ(TempSummaryText(3, 1536), FormatTranslated(L"지금 %ls개 폴더 · %ls", L"3", L"1.5 KB"));
  EXPECT_EQ(TempCleanedText(0, 0), FormatTranslated(L"비웠습니다 — %ls 확보", L"0 B"));
  // The arguments are bytes freed, then folders still in use. The second sentence is appended only
  // for a count above zero.
  EXPECT_EQ(TempCleanedText(2048, 1), FormatTranslated(L"비웠습니다 — %ls 확보", L"2.0 KB") +
                                          FormatTranslated(L" (쓰는 중인 %ls개는 그대로 두었습니다)", L"1"));
}

}  // namespace
}  // namespace qbzip
