/*
 * Text helpers for prompts: trimming typed text, choosing how much of a name to preselect,
 * shortening a long name in the middle and overwriting a text before it is dropped. Each works on
 * its own and keeps no state.
 */
#include "desktop/jobs/prompt_text.h"

#include <cstdint>

namespace qbzip {

// Dots go only from the end, so " .a. " becomes ".a"; a text of spaces and dots alone becomes
// empty.
std::wstring CleanPromptText(const std::wstring& text) {
  std::size_t end = text.size();
  while (end > 0 && (text[end - 1] == L' ' || text[end - 1] == L'.')) --end;
  std::size_t begin = 0;
  while (begin < end && text[begin] == L' ') ++begin;
  return text.substr(begin, end - begin);
}

// "a.tar.gz" gives 5, just before the last dot. A name whose only dot comes first, such as
// ".profile", is selected whole.
std::size_t StemSelectionEnd(const std::wstring& text, bool selectStem) {
  if (!selectStem) return text.size();
  const std::size_t dot = text.rfind(L'.');
  if (dot == std::wstring::npos || dot == 0) return text.size();
  return dot;
}

namespace {

// Hangul, kana, CJK ideographs and full-width forms take two columns.
std::size_t ColumnsOf(wchar_t unit) {
  const auto code = static_cast<std::uint32_t>(unit);
  const bool wide = (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
                    (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
                    (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
                    (code >= 0xFFE0 && code <= 0xFFE6);
  return wide ? 2 : 1;
}

bool IsHighSurrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(wchar_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::wstring MiddleShortened(const std::wstring& name, std::size_t columns) {
  std::size_t total = 0;
  for (wchar_t unit : name) total += ColumnsOf(unit);
  if (total <= columns || columns < 2) return name;
  const std::size_t budget = columns - 1;  // one for the ellipsis
  // The head gets the larger share: 10 columns leave 9, split into 6 and 3, so "abcdefghijkl"
  // becomes "abcdef…jkl".
  const std::size_t tailBudget = budget / 3;
  const std::size_t headBudget = budget - tailBudget;

  std::size_t headEnd = 0;
  for (std::size_t used = 0; headEnd < name.size() && used + ColumnsOf(name[headEnd]) <= headBudget; ++headEnd)
    used += ColumnsOf(name[headEnd]);
  // A surrogate pair cut in half would be invalid text, so the stray half is dropped here and at
  // the tail.
  if (headEnd > 0 && IsHighSurrogate(name[headEnd - 1])) --headEnd;

  std::size_t tailStart = name.size();
  // Stopping at headEnd keeps the tail from repeating characters of the head.
  for (std::size_t used = 0; tailStart > headEnd && used + ColumnsOf(name[tailStart - 1]) <= tailBudget; --tailStart)
    used += ColumnsOf(name[tailStart - 1]);
  if (tailStart < name.size() && IsLowSurrogate(name[tailStart])) ++tailStart;

  return name.substr(0, headEnd) + L"\u2026" + name.substr(tailStart);
}

void WipePromptText(std::wstring& text) {
  // Writes through volatile must be carried out; plain ones just before clear() could be optimised
  // away.
  volatile wchar_t* cell = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) cell[i] = L'\0';
  text.clear();
}

}  // namespace qbzip
