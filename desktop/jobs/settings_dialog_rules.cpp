/*
 * Converts stored preference values to combo-box rows and back through the shared choice tables,
 * and composes the dialog's status texts. On the way in, a value is searched in its table and an
 * unknown one falls back to a fixed row. On the way out, the row is checked against the table
 * before it is used as an index, so a combo box without a selection still yields a usable value.
 */
#include "desktop/jobs/settings_dialog_rules.h"

#include <cerrno>
#include <cstdio>
#include <cwchar>

#include "catalogue/translator.h"
#include "desktop/jobs/archive_recognition.h"
#include "desktop/jobs/association_extensions.h"
#include "desktop/jobs/option_tables.h"

namespace qbzip {
namespace {

template <typename Table>
int LastCodeRow(const Table& table, const std::wstring& code) {
  int found = -1;
  for (std::size_t row = 0; row < table.size(); ++row) {
    // The search does not stop at a match: if two rows held the same code, the later one would be
    // shown.
    if (code == table[row].code) found = static_cast<int>(row);
  }
  return found < 0 ? 0 : found;
}

template <typename Table>
bool InTable(const Table& table, int row) {
  return row >= 0 && static_cast<std::size_t>(row) < table.size();
}

std::wstring Joined(const std::vector<std::wstring>& items, const wchar_t* separator) {
  std::wstring text;
  for (const std::wstring& item : items) {
    if (!text.empty()) text += separator;
    text += item;
  }
  return text;
}

}  // namespace

int FormatRowOf(const std::wstring& code) { return LastCodeRow(FormatChoices, code); }
int EncryptionRowOf(const std::wstring& code) { return LastCodeRow(EncryptionChoices, code); }
int ConflictRowOf(const std::wstring& code) { return LastCodeRow(ConflictPolicyChoices, code); }

int LevelRowOf(std::uint32_t level) {
  for (std::size_t row = 0; row < LevelChoices.size(); ++row) {
    if (static_cast<std::uint32_t>(LevelChoices[row].level) == level) return static_cast<int>(row);
  }
  return 2;
}

int FontSizeRowOf(std::uint32_t points) {
  // Starts at row 1 because a match in row 0 and no match at all give the same answer.
  for (std::size_t row = 1; row < ListFontSizeChoices.size(); ++row) {
    if (static_cast<std::uint32_t>(ListFontSizeChoices[row].points) == points) return static_cast<int>(row);
  }
  return 0;
}

std::int64_t ParseStoredSplit(const std::wstring& text) {
  // wcstoll sets errno only on failure, so an ERANGE left by an earlier call would otherwise turn
  // a good number into 0. "700x" reads as 700; "x700" leaves `end` at the start and reads as 0.
  errno = 0;
  wchar_t* end = nullptr;
  const long long value = std::wcstoll(text.c_str(), &end, 10);
  if (end == text.c_str() || errno == ERANGE) return 0;
  return value;
}

int SplitRowOf(const std::wstring& storedText) {
  const std::int64_t bytes = ParseStoredSplit(storedText);
  // Negative numbers must leave here: cast to unsigned below, -1 would become 2^64 - 1.
  if (bytes <= 0) return 0;
  for (std::size_t row = 1; row < SplitChoices.size(); ++row) {
    if (SplitChoices[row].bytes == static_cast<std::uint64_t>(bytes)) return static_cast<int>(row);
  }
  return 0;
}

std::wstring FormatCodeAt(int row) { return InTable(FormatChoices, row) ? FormatChoices[row].code : L"zip"; }
std::uint32_t LevelAt(int row) { return InTable(LevelChoices, row) ? LevelChoices[row].level : 6; }
std::wstring EncryptionCodeAt(int row) {
  return InTable(EncryptionChoices, row) ? EncryptionChoices[row].code : L"aes256";
}
std::wstring SplitTextAt(int row) {
  return InTable(SplitChoices, row) ? std::to_wstring(SplitChoices[row].bytes) : L"0";
}
std::uint32_t FontSizeAt(int row) {
  return InTable(ListFontSizeChoices, row) ? ListFontSizeChoices[row].points : 12;
}
std::wstring ConflictCodeAt(int row) {
  return InTable(ConflictPolicyChoices, row) ? ConflictPolicyChoices[row].code : L"ask";
}

std::wstring FormatTempSize(std::uint64_t bytes) {
  static const wchar_t* const units[] = {L"B", L"KB", L"MB", L"GB"};
  double x = static_cast<double>(bytes);
  int unit = 0;
  // The limit of 3 keeps `unit` inside the table. The unit is chosen before rounding: 1048575
  // bytes are 1023.999 KB, still below 1024, and so read "1024.0 KB".
  while (x >= 1024 && unit < 3) {
    x /= 1024;
    ++unit;
  }
  wchar_t text[64];
  std::swprintf(text, 64, unit == 0 ? L"%.0f %ls" : L"%.1f %ls", x, units[unit]);
  return text;
}

std::wstring AssociationListsText() {
  std::wstring text = Translate(L"기본 앱으로 가져가는 대상: ");
  for (std::size_t k = 0; k < AssociationExtensions.size(); ++k) {
    if (k > 0) text += L' ';
    text += AssociationExtensions[k];
  }
  text += L'\n';
  text += Translate(L"열기만 지원: ");
  // The second line is a difference: each extension that can be opened but is missing from the
  // association list. The comparison is case-sensitive, so both tables must spell an extension
  // alike.
  for (const wchar_t* extension : SingleArchiveExtensions) {
    bool associated = false;
    for (const wchar_t* ours : AssociationExtensions) associated = associated || std::wcscmp(ours, extension) == 0;
    if (!associated) text += std::wstring(extension) + L' ';
  }
  return text;
}

// Three outcomes: full success, with the extensions in brackets if there are some; failure with
// some extensions set, which are listed; failure with none, which only points to the Windows page.
std::wstring DefaultAppStatusText(const AssociationResult& outcome) {
  const std::wstring set = Joined(outcome.setExtensions, L" · ");
  if (outcome.ok) {
    std::wstring text = Translate(L"기본 압축 프로그램으로 설정했습니다");
    if (!set.empty()) text += L" (" + set + L")";
    return text;
  }
  if (!set.empty()) {
    return Translate(L"일부만 설정되었습니다 (") + set +
           Translate(L") — 나머지는 Windows 기본 앱 화면에서 골라 주십시오.");
  }
  return Translate(L"Windows 기본 앱 화면에서 Quorbit Zip 을 골라 주십시오.");
}

std::wstring TempSummaryText(std::uint32_t folders, std::uint64_t bytes) {
  if (folders == 0) return Translate(L"비울 임시 파일이 없습니다.");
  return FormatTranslated(L"지금 %ls개 폴더 · %ls", std::to_wstring(folders).c_str(), FormatTempSize(bytes).c_str());
}

std::wstring TempCleanedText(std::uint64_t freed, std::uint32_t kept) {
  std::wstring text = FormatTranslated(L"비웠습니다 — %ls 확보", FormatTempSize(freed).c_str());
  if (kept > 0) text += FormatTranslated(L" (쓰는 중인 %ls개는 그대로 두었습니다)", std::to_wstring(kept).c_str());
  return text;
}

}  // namespace qbzip
