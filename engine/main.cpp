// quorbit-arc: process set-up, then one archive operation (ArcMain).
#include "engine/arc_main.h"
#include "engine/os/os.h"
#include "engine/rollback.h"
#include "engine/run_guard.h"

#include <clocale>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#endif

namespace {

#ifdef _WIN32
// The narrow argv of the C runtime goes through the ANSI code page, which
// loses every character outside it; take the wide command line instead.
std::vector<std::string> ProcessArguments(int, char**) {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return args;
  for (int k = 0; k < count; ++k) args.push_back(WideToUtf8(wide[k]));
  LocalFree(wide);
  return args;
}
#else
std::vector<std::string> ProcessArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}
#endif

void SetUpProcess() {
#ifdef _WIN32
  // Never load a DLL or start a helper from the current folder, which is
  // often the folder of the archive being opened.
  SetSearchPathMode(BASE_SEARCH_PATH_ENABLE_SAFE_SEARCHMODE | BASE_SEARCH_PATH_PERMANENT);
  SetDllDirectoryW(L"");
  // Lines end in a bare line feed; stdin keeps its bytes (the password
  // reader strips one carriage return itself, names end in NUL bytes).
  // A stream the parent did not give us has no descriptor; leave it alone.
  for (std::FILE* stream : {stdout, stderr, stdin}) {
    int fd = _fileno(stream);
    if (fd >= 0) _setmode(fd, _O_BINARY);
  }
#endif
  // UTF-8 C locale: ".UTF8" where the runtime knows it (UCRT), "C.UTF-8"
  // natively; msvcrt knows neither and stays in "C", which is harmless
  // because every file name goes through the wide calls of the OS layer.
  if (std::setlocale(LC_ALL, ".UTF8") == nullptr) std::setlocale(LC_ALL, "C.UTF-8");
  // Entry lines are not flushed one by one; a large buffer keeps a big
  // listing to few writes.
  std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
#ifndef _WIN32
  // While TZ is unset the C library looks the zone file up again on every
  // local-time conversion (the archive library makes one or two per ZIP
  // header, under a process-wide lock); naming that same default file lets
  // it keep the zone it loaded. The zone itself does not change.
  if (std::getenv("TZ") == nullptr) setenv("TZ", ":/etc/localtime", 0);
#endif
  os::InstallInterruptHandler(OnSignal);
}

}  // namespace

int main(int argc, char** argv) {
  SetUpProcess();
  return RunCatchingFailures([&] { return ArcMain(ProcessArguments(argc, argv), ReadStandardInput); });
}
