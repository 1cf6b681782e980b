// Quoting one argument of a Windows command line. The engine runner and the
// shell extension build command lines with it, so both follow one rule.
#pragma once

#include <string>

namespace qbzip {

// Appends `arg` in double quotes so that the Windows argument parser gives
// back exactly `arg`, whatever it holds: a double quote is escaped, and the
// backslashes before it or before the closing quote are doubled, or they
// would escape the quote.
void AppendQuotedArgument(std::wstring& line, const std::wstring& arg);

}  // namespace qbzip
