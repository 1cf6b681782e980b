/*
 * Backslashes are counted instead of written at once, because how many must go out depends on
 * whether a double quote, another character or the end follows them.
 */
#include "desktop/jobs/argument_quoting.h"

namespace qbzip {

void AppendQuotedArgument(std::wstring& line, const std::wstring& arg) {
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // One held backslash goes out as 1 * 2 + 1 = 3 before a double quote, but as 1 before a
    // letter.
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

std::wstring QuotedArgument(const std::wstring& arg) {
  std::wstring quoted;
  AppendQuotedArgument(quoted, arg);
  return quoted;
}

std::wstring QuoteArg(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  return QuotedArgument(arg);
}

}  // namespace qbzip
