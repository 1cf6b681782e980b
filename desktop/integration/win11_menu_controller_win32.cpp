#include "desktop/integration/win11_menu_controller.h"

#include <windows.h>

#include <vector>

#include "desktop/integration/integration_paths.h"
#include "desktop/integration/registry_values.h"
#include "desktop/integration/integration_seam.h"
#include "desktop/jobs/disk_access.h"
#include "desktop/jobs/win32_handles.h"

namespace qbzip {

void EnsureWin11Menu() {
  if (const IntegrationSeam* fakes = IntegrationFakes()) {
    if (fakes->ensureWin11Menu) fakes->ensureWin11Menu();
    return;
  }
  const RegStringRead controller = ReadMachineRegString(kWin11MenuKey, L"Ctl");
  const RegStringRead configuration = ReadMachineRegString(kWin11MenuKey, L"Cfg");
  // Only a full path: a bare or relative name would start a program of
  // that name from the caller's current folder (the folder of the file a
  // user chose in Explorer).
  if (controller.status != 0 || configuration.status != 0 || controller.value.empty() ||
      configuration.value.empty() || !IsFullPath(controller.value) || !SystemPathExists(controller.value) ||
      SystemIsFolder(controller.value)) {
    return;
  }
  const std::wstring commandLine = Win11ControllerCommandLine(controller.value, configuration.value);
  std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
  writable.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  // The controller is named as the application: the command line's first
  // word is never looked up on the search path.
  if (!CreateProcessW(controller.value.c_str(), writable.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &started)) {
    return;
  }
  UniqueHandle process(started.hProcess);  // never waited for
  UniqueHandle thread(started.hThread);
}

}  // namespace qbzip
