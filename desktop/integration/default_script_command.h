// The elevated run of the default-archiver script as one encoded command.
// The script's folder may be writable by the user, and an elevated start
// through "runas" takes no standard input, so the elevated PowerShell never
// reads the file: the program reads it once, checks those bytes against the
// digest this build shipped, and hands exactly them over on the command
// line, wrapped in a script block that gets the same parameters as -File.
#pragma once

#include <string>
#include <vector>

namespace qbzip {

// True when `bytes` are the script this build shipped (`shippedSha256`:
// 64 lower-case hex digits; an empty digest matches nothing).
bool IsShippedScript(const std::string& bytes, const std::string& shippedSha256);

// The entries joined by "," (empty for none).
std::wstring JoinExtensions(const std::vector<std::wstring>& extensions);

// A PowerShell single-quoted literal of `text`: every single quote mark
// (PowerShell counts the typographic ones too) doubled.
std::wstring PowerShellQuoted(const std::wstring& text);

// "& {" script "} -RiskyExtensions ... -ExePath ... [-Sid ...] -AllowPicker"
// or "-NoSettings": the script text (UTF-8 bytes, a leading byte-order mark
// dropped) invoked with the elevated run's parameters, each value quoted.
std::wstring ElevatedScriptCommand(const std::string& scriptBytes, const std::vector<std::wstring>& extensions,
                                   const std::wstring& programPath, const std::wstring& sid, bool allowPicker);

// Base64 of the text's UTF-16LE form, as -EncodedCommand takes it.
std::wstring EncodedCommandText(const std::wstring& command);

// PowerShell's parameters for the elevated run: the fixed switches and
// -EncodedCommand with ElevatedScriptCommand of the checked bytes.
std::wstring ElevatedScriptParameters(const std::string& scriptBytes, const std::vector<std::wstring>& extensions,
                                      const std::wstring& programPath, const std::wstring& sid, bool allowPicker);

}  // namespace qbzip
