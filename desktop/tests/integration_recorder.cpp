// A stand-in for a program that must never run (a cmd.exe or taskkill.exe
// planted in the current folder) or that must run exactly so (the Windows 11
// menu controller): appends its command line and its arguments, one per
// line, to <its own path>.log and ends. "--wait" as the first argument keeps
// it running for a minute, as a process for taskkill to end.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "desktop/jobs/utf8.h"
#include "desktop/jobs/win32_handles.h"

int wmain() {
  wchar_t self[32768];
  const DWORD length = GetModuleFileNameW(nullptr, self, 32768);
  if (length == 0 || length >= 32768) return 1;
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  const qbzip::UniqueLocalMemory owner(arguments);
  if (arguments == nullptr) return 1;
  std::wstring record = std::wstring(L"command ") + GetCommandLineW() + L"\n";
  for (int i = 1; i < count; ++i) record += std::wstring(L"argument ") + arguments[i] + L"\n";
  const bool wait = count > 1 && std::wstring(arguments[1]) == L"--wait";

  const std::wstring log = std::wstring(self, length) + L".log";
  const qbzip::UniqueHandle file(CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return 1;
  const std::string utf8 = qbzip::ToUtf8(record);
  DWORD written = 0;
  WriteFile(file.get(), utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
  if (wait) Sleep(60000);
  return 0;
}
