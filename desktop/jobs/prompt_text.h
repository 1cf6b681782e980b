// The text rules of the prompts, apart from their windows: the result
// record, how a typed name is cleaned, which part of a name is selected at
// first, shortening a long name for one line, and wiping a typed secret.
#pragma once

#include <cstddef>
#include <string>

namespace qbzip {

// The outcome of AskPassword, AskText and AskNewName; the caller owns it.
struct PromptResult {
  bool ok = false;    // confirmed (and, for AskText, something left after cleaning)
  std::wstring text;  // what was entered; empty when not confirmed
};

// AskText's cleaning: trailing spaces and dots go (Windows drops them from
// names anyway), then leading spaces; other white space stays.
std::wstring CleanPromptText(const std::wstring& text);

// Where the first selection of a name ends: just before its last "." when
// `selectStem` is set and that dot is not the first character, else at the
// end (the whole text).
std::size_t StemSelectionEnd(const std::wstring& text, bool selectStem);

// A name cut to about `columns` narrow characters for a line of a prompt
// that would otherwise clip it (a task dialog does not wrap inside a word):
// its start and its end (the extension) kept, the middle replaced by "…".
// East Asian wide characters count two; a surrogate pair is never split. A
// name that fits comes back unchanged.
std::wstring MiddleShortened(const std::wstring& name, std::size_t columns);

// Overwrites the characters of a secret (a password) before it is dropped,
// in a way the compiler may not leave out, then empties it.
void WipePromptText(std::wstring& text);

}  // namespace qbzip
