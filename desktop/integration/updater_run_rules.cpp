/*
 * Interprets values already read from the registry, with no system calls of its own.
 */
#include "desktop/integration/updater_run_rules.h"

#include "desktop/jobs/utf8.h"

namespace qbzip {

std::wstring RegistryTextInBuffer(const unsigned char* buffer, std::size_t bufferBytes, std::size_t dataBytes) {
  const std::size_t bytes = dataBytes < bufferBytes ? dataBytes : bufferBytes;
  std::wstring text;
  // Joins two bytes, low one first, into each unit. An odd last byte is dropped: 5 bytes give at
  // most 2 units.
  for (std::size_t at = 0; at + 1 < bytes; at += 2) {
    const wchar_t unit = static_cast<wchar_t>(buffer[at] | (buffer[at + 1] << 8));
    if (unit == L'\0') break;
    text += unit;
  }
  return text;
}

bool MachineRefusesValues(const std::wstring& lastResult, const std::wstring& lastTarget, const std::string& latest) {
  // A result recorded for another target says nothing about this version, so it never refuses it.
  if (ToUtf8(lastTarget) != latest) return false;
  return lastResult == L"reverted" || lastResult == L"revert-unsafe" || lastResult == L"restore-failed" ||
         lastResult == L"stage-failed";
}

}  // namespace qbzip
