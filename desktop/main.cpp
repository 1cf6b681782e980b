// quorbit-zip entry point. The jobs, the main window and the system
// integration are not here yet: the program starts, and with --selftest it
// reports on standard output that it ran, then exits 0.
#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <cwchar>

namespace {

bool HasSwitch(const wchar_t* commandLine, const wchar_t* name) {
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(commandLine, &count);
  if (args == nullptr) return false;
  bool found = false;
  for (int i = 1; i < count && !found; ++i) found = std::wcscmp(args[i], name) == 0;
  LocalFree(args);
  return found;
}

// A windowed program has no console of its own; the report goes to the
// standard output it inherited (a pipe or file when a script runs it).
void WriteStdout(const char* text) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(out, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  if (HasSwitch(GetCommandLineW(), L"--selftest")) WriteStdout("quorbit-zip selftest: ok\n");
  return 0;
}
