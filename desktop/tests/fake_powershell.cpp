// A stand-in for Windows PowerShell, copied over powershell.exe in a test
// prefix's system folder. Driven by files in the folder QB_FAKE_PS_DIR:
//   calls.txt     every start appends its command line (UTF-8, one line)
//   pids.txt      and its process id
//   plain.txt     printed by a run without -VerifyOnly
//   verify-N.txt  printed by the N-th run with -VerifyOnly (verify.txt when
//                 there is no such file)
//   hold-ms.txt   milliseconds to stay running, silent, after printing
// Without QB_FAKE_PS_DIR it prints nothing and exits 0, like Wine's own.
#include <windows.h>

#include <string>

namespace {

std::string ReadFileBytes(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

// Appends one line; retried while another fake holds the file.
void AppendLine(const std::wstring& path, const std::string& line) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      const std::string bytes = line + "\n";
      DWORD written = 0;
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
      CloseHandle(file);
      return;
    }
    Sleep(10);
  }
}

std::string Utf8(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                       nullptr);
  std::string bytes(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
  return bytes;
}

int CountVerifyRuns(const std::string& calls) {
  int count = 0;
  for (std::size_t at = calls.find("-VerifyOnly"); at != std::string::npos; at = calls.find("-VerifyOnly", at + 1))
    ++count;
  return count;
}

}  // namespace

int wmain() {
  wchar_t folder[1024];
  const DWORD length = GetEnvironmentVariableW(L"QB_FAKE_PS_DIR", folder, 1024);
  if (length == 0 || length >= 1024) return 0;
  const std::wstring dir(folder, length);
  const std::wstring commandLine = GetCommandLineW();
  AppendLine(dir + L"\\calls.txt", Utf8(commandLine));
  AppendLine(dir + L"\\pids.txt", std::to_string(GetCurrentProcessId()));

  std::string answer;
  if (commandLine.find(L"-VerifyOnly") != std::wstring::npos) {
    const int run = CountVerifyRuns(ReadFileBytes(dir + L"\\calls.txt"));
    const std::wstring numbered = dir + L"\\verify-" + std::to_wstring(run) + L".txt";
    answer = ReadFileBytes(GetFileAttributesW(numbered.c_str()) != INVALID_FILE_ATTRIBUTES ? numbered
                                                                                          : dir + L"\\verify.txt");
  } else {
    answer = ReadFileBytes(dir + L"\\plain.txt");
  }
  DWORD written = 0;
  if (!answer.empty())
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), answer.data(), static_cast<DWORD>(answer.size()), &written, nullptr);
  const std::string hold = ReadFileBytes(dir + L"\\hold-ms.txt");
  if (!hold.empty()) Sleep(static_cast<DWORD>(std::stoul(hold)));
  return 0;
}
