// Test hooks of the library: with the development marker ".qb-dev" beside
// the library, QB_ZIP_DROPTEST_LOG turns every start of the desktop program
// and every message into a log line, and QB_ZIP_DROPTEST_EXE names the
// program that the drop target starts, QB_ZIP_DROPTEST_ATTRS adds
// attribute bits (hexadecimal) to the file whose content classification
// would read, QB_ZIP_DROPTEST_SELECTION names a file that receives every
// selection read from a data object, and QB_ZIP_DROPTEST_CLOCK holds the
// Windows 11 snapshot's clock still at a value (decimal milliseconds) the
// test moves on. Without the marker all five are ignored.
#pragma once

#include <cstdint>
#include <string>

namespace qbshell {

// The marker file lies in the library's folder (read anew on every call).
bool DevMarkerPresent();

// The variable's value when the marker is present and the value is 1 to
// 2047 characters long; empty otherwise.
std::wstring TestHookSetting(const wchar_t* name);

// GetTickCount64, or the held value of QB_ZIP_DROPTEST_CLOCK.
std::uint64_t HookedTickCount();

// Appends `text` and a line feed in UTF-8; failures are ignored.
void AppendLogLine(const std::wstring& path, const std::wstring& text);

}  // namespace qbshell
