// Small text files and text rules of the integration: whole-file reads and
// replacing writes of bytes (callers encode and decode UTF-8), the blank
// trimming that markers and registry texts share, and the version-file test.
// Nothing here throws, logs or shows a message.
#pragma once

#include <string>

namespace qbzip {

// The whole file (read in chunks of 64 KiB, no size limit); empty when it
// cannot be opened. Opened sharing reading and writing.
std::string ReadTextFile(const std::wstring& path);

// Replaces the file with exactly `bytes`; true when it was created and every
// byte written. Opened without sharing while it is written.
bool WriteTextFile(const std::wstring& path, const std::string& bytes);

// Writes `text` as UTF-8 with WriteTextFile when path and text are both
// non-empty; otherwise leaves everything as it is. Failures are ignored.
void WriteTextFileIfSet(const std::wstring& path, const std::wstring& text);

// Without trailing, then leading, spaces, carriage returns and line feeds;
// tabs and other blanks stay (unlike TrimSpaces of the compress jobs, which
// takes every Unicode blank off a name the user typed).
std::wstring TrimLineBlanks(const std::wstring& text);

// True when the file, decoded from UTF-8 and trimmed, is exactly the
// program version ("0.11.14"); a missing or unreadable file gives false.
bool IsCurrentVersionFile(const std::wstring& path);

}  // namespace qbzip
