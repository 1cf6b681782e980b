// How a job shows a failure once: a message box, or with --no-ui a line
// "[caption] text" on standard error.
#pragma once

#include <string>

namespace qbzip {

// `flags` are message-box flags (MB_ICONERROR, ...); the box has no owner
// and comes to the foreground.
void ReportMessage(const std::wstring& caption, const std::wstring& text, unsigned int flags);

// The --no-ui line: "[caption] text\n" in UTF-8.
std::string NoUiMessageLine(const std::wstring& caption, const std::wstring& text);

// Writes bytes to the process's standard output or error as inherited (a
// windowed program has no console; a script's pipe or file receives them).
void WriteStandardOutput(const std::string& bytes);
void WriteStandardError(const std::string& bytes);

}  // namespace qbzip
