/*
 * Builds the command line that carries the script's own text into an elevated PowerShell.
 * ElevatedScriptCommand puts the text in a script block and appends its parameters through
 * PowerShellQuoted; EncodedCommandText then turns the whole into Base64, so nothing in it needs
 * command-line quoting; ElevatedScriptParameters joins both behind the fixed switches. The
 * builders do not call IsShippedScript themselves: a caller must check the bytes first and pass on
 * those same bytes.
 */
#include "desktop/integration/default_script_command.h"

#include "desktop/jobs/association_extensions.h"
#include "desktop/integration/update_sha256.h"
#include "desktop/jobs/utf8.h"

namespace qbzip {
namespace {

bool IsSingleQuoteMark(wchar_t c) { return c == L'\'' || (c >= 0x2018 && c <= 0x201B); }

// The UTF-16LE bytes of `text`, whatever the width of wchar_t.
std::string Utf16Le(const std::wstring& text) {
  std::string bytes;
  const auto unit = [&](unsigned value) {
    bytes += static_cast<char>(value & 0xFF);
    bytes += static_cast<char>((value >> 8) & 0xFF);
  };
  for (const wchar_t c : text) {
    const unsigned long code = static_cast<unsigned long>(c);
    // Reached only where wchar_t is wider than 16 bits; otherwise surrogates are already separate
    // units. U+1F600 leaves 0xF600, which splits into D83D and DE00 and is written as the bytes 3D
    // D8 00 DE.
    if (code > 0xFFFF) {
      unit(0xD800 + ((code - 0x10000) >> 10));
      unit(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      unit(static_cast<unsigned>(code));
    }
  }
  return bytes;
}

}  // namespace

std::wstring JoinExtensions(const std::vector<std::wstring>& extensions) {
  std::wstring joined;
  for (std::size_t k = 0; k < extensions.size(); ++k) {
    if (k > 0) joined += L',';
    joined += extensions[k];
  }
  return joined;
}

bool IsShippedScript(const std::string& bytes, const std::string& shippedSha256) {
  return !shippedSha256.empty() && Sha256Hex(bytes) == shippedSha256;
}

std::wstring PowerShellQuoted(const std::wstring& text) {
  std::wstring quoted = L"'";
  for (const wchar_t c : text) {
    quoted += c;
    // Each mark is doubled with itself, so it's becomes 'it''s'. A single one would end the
    // literal and let the rest be read as code.
    if (IsSingleQuoteMark(c)) quoted += c;
  }
  return quoted + L"'";
}

std::wstring ElevatedScriptCommand(const std::string& scriptBytes, const std::vector<std::wstring>& extensions,
                                   const std::wstring& programPath, const std::wstring& sid, bool allowPicker) {
  const std::string bom = "\xEF\xBB\xBF";
  // The mark has to go because the text no longer stands at the start of a file but after "& {". A
  // script shorter than three bytes simply compares unequal.
  const bool marked = scriptBytes.compare(0, bom.size(), bom) == 0;
  // The closing brace on a line of its own: a last line that is a comment
  // would swallow it.
  std::wstring command = L"& {\n" + FromUtf8(marked ? scriptBytes.substr(bom.size()) : scriptBytes) + L"\n}";
  command += L" -RiskyExtensions " + PowerShellQuoted(DiskImageExtensions[0]);
  command += L" -ProgId " + PowerShellQuoted(kArchiveProgId);
  // Joined before quoting, so PowerShell binds one string such as '.zip,.7z' and not an array,
  // just as -File passes it.
  command += L" -Extensions " + PowerShellQuoted(JoinExtensions(extensions));
  command += L" -ExePath " + PowerShellQuoted(programPath);
  // With no SID the parameter is left out altogether, not passed as an empty string.
  if (!sid.empty()) command += L" -Sid " + PowerShellQuoted(sid);
  command += allowPicker ? L" -AllowPicker" : L" -NoSettings";
  return command;
}

std::wstring EncodedCommandText(const std::wstring& command) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string bytes = Utf16Le(command);
  std::wstring text;
  // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    const std::size_t left = bytes.size() - at;
    // The cast to unsigned char keeps bytes from 0x80 up from being sign-extended over the rest of
    // the group.
    unsigned long group = static_cast<unsigned char>(bytes[at]) << 16;
    if (left > 1) group |= static_cast<unsigned char>(bytes[at + 1]) << 8;
    if (left > 2) group |= static_cast<unsigned char>(bytes[at + 2]);
    text += static_cast<wchar_t>(kDigits[(group >> 18) & 0x3F]);
    text += static_cast<wchar_t>(kDigits[(group >> 12) & 0x3F]);
    // A group short of bytes is padded: "A" is the bytes 41 00, which become "QQA=".
    text += left > 1 ? static_cast<wchar_t>(kDigits[(group >> 6) & 0x3F]) : L'=';
    text += left > 2 ? static_cast<wchar_t>(kDigits[group & 0x3F]) : L'=';
  }
  return text;
}

std::wstring ElevatedScriptParameters(const std::string& scriptBytes, const std::vector<std::wstring>& extensions,
                                      const std::wstring& programPath, const std::wstring& sid, bool allowPicker) {
  return L"-NoProfile -ExecutionPolicy Bypass -WindowStyle Hidden -EncodedCommand " +
         EncodedCommandText(ElevatedScriptCommand(scriptBytes, extensions, programPath, sid, allowPicker));
}

}  // namespace qbzip
