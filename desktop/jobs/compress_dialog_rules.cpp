/*
 * Turns typed, stored and translated values into what the dialog's controls and request can use,
 * without touching a window. Unusable input is answered by a value: -1 for a typed size, 0 for a
 * stored one. WithAccessKey prepares the texts that controls are created with, and
 * ShareColumnWidths does the arithmetic for FitColumns.
 */
#include "desktop/jobs/compress_dialog_rules.h"

#include "catalogue/translator.h"
#include "desktop/jobs/archive_tree.h"

#include <algorithm>
#include <cerrno>
#include <cwchar>

namespace qbzip {

namespace {

constexpr std::int64_t kMebibyte = 1048576;

}  // namespace

std::int64_t CustomSplitBytes(const std::wstring& text) {
  std::int64_t value = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return -1;
    value = value * 10 + (c - L'0');
    // The value is at most 10,485,769 here, so the product below fits easily in 64 bits; "700"
    // gives 734,003,200 bytes. Characters after this point are not looked at.
    if (value > kMebibyte) break;
  }
  if (value < 1) return -1;
  return value * kMebibyte;
}

std::int64_t StoredSplitBytes(const std::wstring& stored) {
  const wchar_t* begin = stored.c_str();
  wchar_t* end = nullptr;
  // wcstoll sets errno on overflow but does not clear it, so an old ERANGE would be mistaken for
  // one.
  errno = 0;
  const long long value = std::wcstoll(begin, &end, 10);
  if (end == begin || errno == ERANGE || value <= 0) return 0;
  return value;
}

std::wstring CompressItemsSummary(const std::vector<CompressItem>& items) {
  if (items.empty()) return {};
  std::int64_t bytes = 0;
  std::int64_t folders = 0;
  for (const CompressItem& item : items) {
    if (item.isFolder)
      ++folders;
    else
      bytes += item.size;
  }
  std::wstring text = FormatTranslated(L"압축할 파일 크기: %ls", FormatSize(bytes).c_str());
  if (folders > 0) text += FormatTranslated(L" + 폴더 %ls개", std::to_wstring(folders).c_str());
  return text;
}

std::wstring WithAccessKey(const std::wstring& text) {
  std::wstring shown;
  // A right-to-left line draws the key's underline away from its letter.
  bool keyed = IsRightToLeft() != 0;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const wchar_t c = text[k];
    if (c == L'&') {
      shown += L"&&";
      continue;
    }
    shown += c;
    // "추가(A)…" becomes "추가(&A)…"; only the first such letter is marked.
    const bool letterInParentheses = c == L'(' && k + 2 < text.size() && text[k + 2] == L')' &&
                                     ((text[k + 1] >= L'A' && text[k + 1] <= L'Z') ||
                                      (text[k + 1] >= L'a' && text[k + 1] <= L'z'));
    if (letterInParentheses && !keyed) {
      shown += L'&';
      keyed = true;
    }
  }
  return shown;
}

std::vector<std::int32_t> ShareColumnWidths(std::int32_t available, const std::vector<ColumnNeed>& columns) {
  std::vector<std::int32_t> widths;
  std::int64_t spare = available;
  for (const ColumnNeed& column : columns) {
    widths.push_back(column.least);
    spare -= column.least;
  }
  if (widths.empty() || spare <= 0) return widths;
  // With 600 available, least widths 180, 90, 60 and wanted 300, 100, 400, the spare 270 goes out
  // as 120, 10 and 140, giving 300, 100 and 200.
  for (std::size_t k = 0; k < columns.size() && spare > 0; ++k) {
    const std::int64_t given = std::min<std::int64_t>(spare, std::max(columns[k].wanted - columns[k].least, 0));
    widths[k] += static_cast<std::int32_t>(given);
    spare -= given;
  }
  widths.back() += static_cast<std::int32_t>(spare);
  return widths;
}

}  // namespace qbzip
