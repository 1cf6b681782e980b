/*
 * Lets tests steer the library through environment variables, which count only while the marker
 * file lies beside it. TestHookSetting is the gate that HookedTickCount reads through.
 * AppendLogLine checks no marker itself and writes to whatever path it is given.
 */
#include "shellext/test_hooks.h"

#include <windows.h>

#include <cwchar>
#include <vector>

#include "catalogue/translator.h"
#include "shellext/module_state.h"
#include "desktop/jobs/win32_handles.h"

namespace qbshell {

bool DevMarkerPresent() {
  HINSTANCE module = ModuleHandle();
  if (module == nullptr) return false;
  std::vector<wchar_t> buffer(32768);
  DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
  // A length equal to the buffer size means that the path was cut off.
  if (length == 0 || length >= buffer.size()) return false;
  std::wstring path(buffer.data(), length);
  std::size_t cut = path.find_last_of(L"\\/");
  if (cut == std::wstring::npos) return false;
  std::wstring marker = path.substr(0, cut) + L"\\.qb-dev";
  DWORD attributes = GetFileAttributesW(marker.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring TestHookSetting(const wchar_t* name) {
  // The variable first: in Explorer it is never set, and no file is looked
  // for on every call of a hook that is read often (the clock).
  wchar_t value[2048];
  DWORD length = GetEnvironmentVariableW(name, value, 2048);
  // For a value that does not fit, the call returns the size it needs, which is above 2047.
  if (length == 0 || length > 2047 || !DevMarkerPresent()) return {};
  return std::wstring(value, length);
}

std::uint64_t HookedTickCount() {
  const std::wstring held = TestHookSetting(L"QB_ZIP_DROPTEST_CLOCK");
  // Anything but plain digits, such as "-5" or "12ms", falls back to the real clock.
  if (held.empty() || held.find_first_not_of(L"0123456789") != std::wstring::npos) return GetTickCount64();
  return std::wcstoull(held.c_str(), nullptr, 10);
}

void AppendLogLine(const std::wstring& path, const std::wstring& text) {
  // With append access alone, each write lands at the current end of the file, so writers that
  // share it do not overwrite one another.
  qbzip::UniqueHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return;
  std::string line = Utf16ToUtf8((text + L"\n").c_str());
  DWORD written = 0;
  WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace qbshell
