// What the settings dialog shows and stores, apart from any window: which
// row of each combo box a stored value selects, what a selection stores,
// and the dialog's computed texts.
#pragma once

#include <cstdint>
#include <string>

#include "desktop/jobs/association_results.h"

namespace qbzip {

// Row shown for a stored value. A value no row holds selects the row of the
// value's default: format, encryption, split, font size and conflict row 0,
// level row 2 (level 6).
int FormatRowOf(const std::wstring& code);       // exact, case-sensitive
int LevelRowOf(std::uint32_t level);
int EncryptionRowOf(const std::wstring& code);
int SplitRowOf(const std::wstring& storedText);  // the text read as a byte count
int FontSizeRowOf(std::uint32_t points);
int ConflictRowOf(const std::wstring& code);

// What a selection stores; a row outside the table (none selected: -1)
// stores the default.
std::wstring FormatCodeAt(int row);      // "zip"
std::uint32_t LevelAt(int row);          // 6
std::wstring EncryptionCodeAt(int row);  // "aes256"
std::wstring SplitTextAt(int row);       // "0"
std::uint32_t FontSizeAt(int row);       // 12
std::wstring ConflictCodeAt(int row);    // "ask"

// A stored split size as a signed decimal number: leading spaces and a sign
// allowed, reading stops at the first non-digit; no digits or out of range
// read as 0.
std::int64_t ParseStoredSplit(const std::wstring& text);

// "1023 B", "1.5 KB", … up to GB (5 TiB reads "5120.0 GB").
std::wstring FormatTempSize(std::uint64_t bytes);

// The two extension lines of the file-association page: what becomes ours
// as the default archiver, and what is only opened.
std::wstring AssociationListsText();

// The status line once setting the program as the default archiver ended.
std::wstring DefaultAppStatusText(const AssociationResult& outcome);

// The advanced page's line when it opens, and after cleaning (`kept`:
// folders that could not be removed).
std::wstring TempSummaryText(std::uint32_t folders, std::uint64_t bytes);
std::wstring TempCleanedText(std::uint64_t freed, std::uint32_t kept);

}  // namespace qbzip
