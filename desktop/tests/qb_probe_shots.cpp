// scripts/probe-shots: the translation probe as quorbit-zip runs it, with
// one difference for review on this machine: captures take the window's
// pixels from the screen, since Wine's PrintWindow draws no controls.
//   qb_probe_shots.exe --lang <code> --selftest-i18n=<json> <archive>
// (QB_I18N_SHOTS names the capture folder, inside the JSON file's folder).
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "desktop/integration/integration_services.h"
#include "desktop/jobs/operations_table.h"
#include "desktop/jobs/process_mode.h"
#include "desktop/jobs/win32_handles.h"
#include "desktop/window/main_window_run.h"
#include "desktop/window/probe_captures.h"
#include "desktop/window/probe_run.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) return 2;
  const qbzip::UniqueLocalMemory argumentMemory(reinterpret_cast<HLOCAL>(arguments));
  std::wstring output, archive;
  const std::wstring outputSwitch = L"--selftest-i18n=";
  for (int i = 1; i < count; ++i) {
    const std::wstring argument = arguments[i];
    if (argument.rfind(outputSwitch, 0) == 0) {
      output = argument.substr(outputSwitch.size());
    } else if (argument == L"--lang") {
      ++i;
    } else if (argument.rfind(L"--", 0) != 0 && archive.empty()) {
      archive = argument;
    }
  }
  if (output.empty()) return 2;
  qbzip::ProbeMode = true;
  qbzip::InstallOperations(qbzip::ProgramOperations());
  qbzip::UseScreenPixelsForCaptures(true);
  return qbzip::RunI18nProbe(output, archive);
}
