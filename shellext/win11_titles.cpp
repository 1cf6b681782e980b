/*
 * Composes a menu title from a translated format and an archive name. The format is first measured
 * with only its quotes filled in, and the columns left over become the budget for shortening the
 * name. Ampersands in the shortened name are then doubled, because the accelerator stripping that
 * runs last over the whole title would otherwise drop them.
 */
#include "shellext/win11_titles.h"

#include <cwchar>

#include "catalogue/translator.h"

namespace qbshell {
namespace {

constexpr int kTitleColumns = 40;
// The floor wins over the title limit: a format that leaves fewer than 12 columns still gets a
// 12-column name, so the title can then pass 40.
constexpr int kMinimumNameColumns = 12;

const wchar_t kQuoteCharacters[] = {0x0022, 0x0027, 0x201C, 0x201D, 0x201E, 0x00AB, 0x00BB,
                                    0x2018, 0x2019, 0x300C, 0x300D, 0x300E, 0x300F};

bool IsQuoteCharacter(wchar_t c) {
  for (wchar_t quote : kQuoteCharacters)
    if (c == quote) return true;
  return false;
}

bool IsSkippedSpace(wchar_t c) { return c == 0x0020 || c == 0x00A0; }

// Whether the format already puts quotes around its "%ls".
bool FormatQuotesName(const std::wstring& format) {
  if (format.size() < 3) return false;
  std::size_t at = format.find(L"%ls");
  if (at == std::wstring::npos) return false;
  // Spaces and no-break spaces between quote and name are skipped, so "« %ls »" counts as quoted.
  // A quote on one side is enough.
  std::size_t left = at;
  while (left > 0 && IsSkippedSpace(format[left - 1])) --left;
  if (left > 0 && IsQuoteCharacter(format[left - 1])) return true;
  std::size_t right = at + 3;
  while (right < format.size() && IsSkippedSpace(format[right])) ++right;
  return right < format.size() && IsQuoteCharacter(format[right]);
}

// Fills the format's "%ls" with `name` (the only conversion it holds; "%%"
// stays as the formatter would print it).
std::wstring FillFormat(const std::wstring& format, const std::wstring& name) {
  std::wstring filled;
  for (std::size_t i = 0; i < format.size(); ++i) {
    // The name is appended without being scanned again, so a "%" inside it stays literal.
    if (format[i] == L'%' && format.compare(i, 3, L"%ls") == 0) {
      filled += name;
      i += 2;
    } else if (format[i] == L'%' && i + 1 < format.size() && format[i + 1] == L'%') {
      filled += L'%';
      ++i;
    } else {
      filled += format[i];
    }
  }
  return filled;
}

std::wstring DoubledAmpersands(const std::wstring& text) {
  std::wstring doubled;
  for (wchar_t c : text) {
    doubled += c;
    if (c == L'&') doubled += L'&';
  }
  return doubled;
}

}  // namespace

int DisplayWidth(wchar_t unit) {
  unsigned c = static_cast<unsigned>(unit);
  if (c >= 0xDC00 && c <= 0xDFFF) return 0;
  // U+2026 counts 2 here, which is the width TruncateToWidth reserves for its ellipsis.
  if ((c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xA960 && c <= 0xA97F) ||
      (c >= 0xAC00 && c <= 0xD7FF) || (c >= 0xD800 && c <= 0xDBFF) || (c >= 0xF900 && c <= 0xFAFF) ||
      (c >= 0xFE10 && c <= 0xFE19) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
      (c >= 0xFFE0 && c <= 0xFFE6) || c == 0x2026)
    return 2;
  return 1;
}

int DisplayWidth(const std::wstring& text) {
  int width = 0;
  for (wchar_t unit : text) width += DisplayWidth(unit);
  return width;
}

std::wstring TruncateToWidth(const std::wstring& name, int budget) {
  if (budget < kMinimumNameColumns) budget = kMinimumNameColumns;
  if (DisplayWidth(name) <= budget) return name;

  std::wstring extension;
  std::size_t dot = name.find_last_of(L'.');
  // The dot and at most five units after it count as an extension: ".zip" is kept, and of
  // ".tar.gz" only ".gz".
  if (dot != std::wstring::npos && name.size() - dot <= 6) extension = name.substr(dot);
  // The 2 is the ellipsis. With a budget of 20 and ".zip", 20 - 4 - 2 leaves 14 columns for the
  // head.
  const int headBudget = budget - DisplayWidth(extension) - 2;

  std::size_t end = 0;
  int used = 0;
  while (end < name.size()) {
    // A surrogate pair is taken or left whole, so the cut never leaves half a character.
    bool pair = name[end] >= 0xD800 && name[end] <= 0xDBFF && end + 1 < name.size();
    std::size_t step = pair ? 2 : 1;
    int width = DisplayWidth(name[end]) + (pair ? DisplayWidth(name[end + 1]) : 0);
    if (used + width > headBudget) break;
    used += width;
    end += step;
  }
  std::wstring head = name.substr(0, end);
  while (!head.empty() && (head.back() == L' ' || head.back() == L'_' || head.back() == L'-' || head.back() == L'.'))
    head.pop_back();
  return head + L"\u2026" + extension;
}

std::wstring StripAccelerators(const std::wstring& text) {
  std::wstring source = text;
  if (source.size() > 1) {
    // The group is exactly four units, as in "(&Q)"; the size check keeps the index group + 3
    // inside the text.
    std::size_t group = source.find(L"(&");
    if (group != std::wstring::npos && source.size() - group >= 4 && source[group + 3] == L')') source.erase(group, 4);
  }
  std::wstring stripped;
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (source[i] != L'&') {
      stripped += source[i];
    } else if (i + 1 < source.size() && source[i + 1] == L'&') {
      stripped += L'&';
      ++i;
    }
  }
  while (!stripped.empty() && stripped.back() == L' ') stripped.pop_back();
  return stripped;
}

std::wstring CompressTitleWithFormat(const wchar_t* translatedFormat, const std::wstring& defaultName) {
  std::wstring format = translatedFormat;
  std::wstring quote = FormatQuotesName(format) ? L"" : L"\"";
  // For the format "%ls으로 압축하기(&Q)" the accelerator group goes, and the two quotes (2), the wide
  // letters (4 + 8) and the space (1) make 15, leaving 25 columns for the name.
  int emptyWidth = DisplayWidth(StripAccelerators(FillFormat(format, quote + quote)));
  // Doubling comes after truncation so that the extra ampersands, which vanish again, use up no
  // columns: "A&B" goes in as "A&&B" and comes out as "A&B".
  std::wstring name = DoubledAmpersands(TruncateToWidth(defaultName, kTitleColumns - emptyWidth));
  return StripAccelerators(FillFormat(format, quote + name + quote));
}

std::wstring CompressTitle(const std::wstring& defaultName) {
  return CompressTitleWithFormat(Translate(L"%ls으로 압축하기(&Q)"), defaultName);
}

}  // namespace qbshell
