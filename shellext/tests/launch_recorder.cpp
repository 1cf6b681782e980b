// A stand-in for quorbit-zip in the shell-extension tests: records how it was
// started, its command line, its arguments as the Windows rules split them
// and its current folder, into records\<process id>.rec beside itself, and
// ends. The file appears whole (written aside, then renamed), so a test may
// read it as soon as it exists.
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n, nullptr, nullptr);
  return bytes;
}

std::wstring OwnFolder() {
  wchar_t path[32768];
  DWORD n = GetModuleFileNameW(nullptr, path, 32768);
  std::wstring own(path, n);
  return own.substr(0, own.find_last_of(L'\\'));
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const wchar_t* commandLine = GetCommandLineW();
  std::string record = "line\t" + Utf8(commandLine) + "\n";
  wchar_t folder[32768];
  DWORD n = GetCurrentDirectoryW(32768, folder);
  record += "cwd\t" + Utf8(std::wstring(folder, n)) + "\n";
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(commandLine, &count);
  for (int i = 1; args != nullptr && i < count; ++i) record += "arg\t" + Utf8(args[i]) + "\n";
  LocalFree(args);

  std::wstring records = OwnFolder() + L"\\records";
  CreateDirectoryW(records.c_str(), nullptr);
  std::wstring name = records + L"\\" + std::to_wstring(GetCurrentProcessId());
  HANDLE file = CreateFileW((name + L".tmp").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
  CloseHandle(file);
  return MoveFileW((name + L".tmp").c_str(), (name + L".rec").c_str()) ? 0 : 1;
}
