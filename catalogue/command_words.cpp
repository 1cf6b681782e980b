/*
 * Matches command-line words exactly, case included, against two constant tables; both
 * TakesOptionValue overloads share one template and list, so wide and narrow callers get the same
 * answer.
 */
#include "catalogue/command_words.h"

namespace {

// An option missing here would have its value scanned as an argument of its own by FromArguments.
constexpr const char* kValueOptions[] = {
    "--format", "--out",    "--in",         "--dest", "--password", "--lang",   "--base",  "--prefix",  "--append",
    "--only",   "--strip-root", "--from",   "--to",   "--preset",   "--zipenc", "--level", "--threads", "--split",
};

constexpr const wchar_t* kJobSwitches[] = {
    L"--zip-here",   L"--zip-each", L"--extract-here", L"--extract-to", L"--extract-smart", L"--extract-dialog",
    L"--mount",
};

// Option names are ASCII, so a wide argument matches when it has the same
// code units.
template <typename Char>
bool SameAscii(std::basic_string_view<Char> argument, const char* name) {
  std::size_t k = 0;
  // The size test comes first because a view has no terminator to stop at.
  for (; name[k] != '\0'; ++k)
    if (k >= argument.size() || argument[k] != static_cast<Char>(name[k])) return false;
  // Rejects longer arguments: "--lang=ko" has 9 units but k stops at 6, so the joined form takes
  // no following value.
  return k == argument.size();
}

template <typename Char>
bool TakesValue(std::basic_string_view<Char> argument) {
  for (const char* name : kValueOptions)
    if (SameAscii(argument, name)) return true;
  return false;
}

}  // namespace

bool TakesOptionValue(std::wstring_view argument) { return TakesValue(argument); }
bool TakesOptionValue(std::string_view argument) { return TakesValue(argument); }

bool IsJobSwitch(std::wstring_view argument) {
  for (const wchar_t* name : kJobSwitches)
    if (argument == name) return true;
  return false;
}
