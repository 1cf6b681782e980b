// Quoting one argument of a Windows command line. Every command line the
// programs build (the engine runner's, the shell extension's, the elevated
// starts' and the registered verbs') quotes with it, so all follow one rule.
#pragma once

#include <string>

namespace qbzip {

// Appends `arg` in double quotes so that the Windows argument parser gives
// back exactly `arg`, whatever it holds: a double quote is escaped, and the
// backslashes before it or before the closing quote are doubled, or they
// would escape the quote.
void AppendQuotedArgument(std::wstring& line, const std::wstring& arg);

// `arg` quoted so, on its own.
std::wstring QuotedArgument(const std::wstring& arg);
// `arg` as a command line takes it: as it stands when it is not empty and
// holds no space, tab or double quote, else QuotedArgument.
std::wstring QuoteArg(const std::wstring& arg);

}  // namespace qbzip
