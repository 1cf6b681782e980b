// Stands in for the update installer in the updater's tests: appends its
// command line (after the program) as one line to the file named by
// QB_RECORDER_LOG, waits QB_RECORDER_WAIT_MS milliseconds, and exits with
// QB_RECORDER_EXIT (0 when unset). The build signs copies of it.
#include <windows.h>

#include <cstdlib>
#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR arguments, int) {
  wchar_t log[1024] = {};
  if (GetEnvironmentVariableW(L"QB_RECORDER_LOG", log, 1024) > 0) {
    HANDLE file = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      const int size = WideCharToMultiByte(CP_UTF8, 0, arguments, -1, nullptr, 0, nullptr, nullptr);
      std::string line(size > 0 ? size - 1 : 0, '\0');
      if (size > 1) WideCharToMultiByte(CP_UTF8, 0, arguments, -1, line.data(), size, nullptr, nullptr);
      line += "\n";
      DWORD written = 0;
      WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
      CloseHandle(file);
    }
  }
  wchar_t value[32] = {};
  if (GetEnvironmentVariableW(L"QB_RECORDER_WAIT_MS", value, 32) > 0) Sleep(static_cast<DWORD>(_wtoi(value)));
  value[0] = L'\0';
  GetEnvironmentVariableW(L"QB_RECORDER_EXIT", value, 32);
  return _wtoi(value);
}
