// The updater's files: the temporary and program folders, the per-user state
// folder, the result log, small whole-file reads and writes, and a file's
// hash and age.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qbzip {

// The user's temporary folder without a trailing backslash; empty on failure.
std::wstring TempDir();
// The running program's folder (the whole path however long it is).
std::wstring ProgramFolder();

// The process-wide app id that the log, the state folder and the machine
// check use. Set once by StartUpdater before the updater thread starts.
void SetUpdaterAppId(const std::string& appId);
const std::string& UpdaterAppId();

// %LOCALAPPDATA%\Quorbit\<app id>, created on the way; empty when the
// local application-data folder is unknown.
std::wstring UpdaterStateDir();

// Appends "time TAB app id TAB code [TAB detail] CR LF" to
// %TEMP%\qbpc-upd-last.txt in one write; other instances may append at the
// same moment. Failures lose the line and nothing else; so does a missing
// temporary folder.
void UpdateLog(const std::string& code, const std::string& detail = "");

// True when the whole file was read and is at most `limit` bytes.
bool ReadSmallFile(const std::wstring& path, std::string& out, std::size_t limit);
// Creates or truncates the file, writes every byte and flushes it.
bool WriteFileAll(const std::wstring& path, const std::string& bytes);

// SHA-256 (lower-case hex) and length of a file read in 64 KiB pieces;
// false when it cannot be opened or no digest came out.
bool FileSha256Hex(const std::wstring& path, std::string& hex, std::int64_t& count);
// Seconds since the last write; -1 when unknown, 0 when it lies ahead.
std::int64_t FileAgeSeconds(const std::wstring& path);

// Seconds since 1970.
std::int64_t UnixNow();

}  // namespace qbzip
