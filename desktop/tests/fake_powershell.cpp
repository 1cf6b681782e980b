// A stand-in for Windows PowerShell, copied over powershell.exe in a test
// prefix's system folder. Driven by files in the folder QB_FAKE_PS_DIR:
//   calls.txt     every start appends its command line (UTF-8, one line)
//   pids.txt      and its process id
//   plain.txt     printed by a run without -VerifyOnly
//   verify-N.txt  printed by the N-th run with -VerifyOnly (verify.txt when
//                 there is no such file)
//   hold-ms.txt   milliseconds to stay running, silent, after printing
//   encoded.txt   every start with -EncodedCommand appends the command it
//                 would run, decoded (UTF-8), and a line "<end>"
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

// The text of an -EncodedCommand value: Base64 of UTF-16LE.
std::wstring DecodeCommand(const std::wstring& base64) {
  std::string bytes;
  unsigned long group = 0;
  int bits = 0;
  for (const wchar_t c : base64) {
    int value = -1;
    if (c >= L'A' && c <= L'Z') value = c - L'A';
    if (c >= L'a' && c <= L'z') value = c - L'a' + 26;
    if (c >= L'0' && c <= L'9') value = c - L'0' + 52;
    if (c == L'+') value = 62;
    if (c == L'/') value = 63;
    if (value < 0) break;
    group = (group << 6) | static_cast<unsigned long>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((group >> bits) & 0xFF);
    }
  }
  std::wstring text;
  for (std::size_t at = 0; at + 1 < bytes.size(); at += 2)
    text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8);
  return text;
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
  const std::wstring encodedSwitch = L" -EncodedCommand ";
  const std::size_t encoded = commandLine.find(encodedSwitch);
  if (encoded != std::wstring::npos) {
    const std::size_t start = encoded + encodedSwitch.size();
    const std::size_t end = commandLine.find(L' ', start);
    AppendLine(dir + L"\\encoded.txt",
               Utf8(DecodeCommand(commandLine.substr(start, end == std::wstring::npos ? end : end - start))) + "\n<end>");
  }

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
