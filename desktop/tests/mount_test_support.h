// What the --mount tests expect to read in --no-ui mode.
#pragma once

#include <windows.h>

#include <string>

#include "desktop/jobs/mount_rules.h"
#include "desktop/jobs/utf8.h"
#include "desktop/jobs/win32_handles.h"

namespace qbzip::testing {

// The system's text for an error without its closing line break, or "0x"
// and its number when the system has none.
inline std::string SystemErrorText(DWORD code) {
  wchar_t* message = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  UniqueLocalMemory owner(message);
  std::wstring text = message != nullptr ? message : L"";
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  return ToUtf8(text.empty() ? HexErrorText(code) : text);
}

inline constexpr char kMountFailurePrefix[] = "[Quorbit Zip] 가상 드라이브에 마운트하지 못했습니다.\n\n";

// The line of a failed attach with `code`.
inline std::string MountFailureLine(DWORD code) { return kMountFailurePrefix + SystemErrorText(code) + "\n"; }

}  // namespace qbzip::testing
