/*
 * Restarts Explorer with a hidden cmd.exe and then waits for the desktop's shell window to appear.
 * RestartExplorer picks the installed fakes or the real waits; RestartExplorerWith starts the
 * process and does the looking. The marker is written only once the shell window has been seen.
 */
#include "desktop/integration/explorer_restart.h"

#include <windows.h>
#include <shellapi.h>

#include <vector>

#include "desktop/integration/integration_files.h"
#include "desktop/integration/integration_paths.h"
#include "desktop/integration/integration_seam.h"
#include "desktop/jobs/utf8.h"
#include "desktop/jobs/win32_handles.h"

namespace qbzip {

namespace {

constexpr int kShellWindowLooks = 6;
constexpr std::uint32_t kLookIntervalMs = 1500;

}  // namespace

bool RestartExplorer(const ShellExtState& state) {
  // Installed fakes replace the restart completely: without a callback the answer is false and no
  // process is started.
  if (const IntegrationSeam* fakes = IntegrationFakes())
    return fakes->restartExplorer ? fakes->restartExplorer(state) : false;
  ExplorerRestartWaits waits;
  waits.sleep = [](std::uint32_t milliseconds) { Sleep(milliseconds); };
  waits.shellWindowExists = [] { return GetShellWindow() != nullptr; };
  return RestartExplorerWith(state, waits);
}

bool RestartExplorerWith(const ShellExtState& state, const ExplorerRestartWaits& waits) {
  const std::wstring systemFolder = SystemFolder();
  const std::wstring windowsFolder = WindowsFolder();
  if (systemFolder.empty() || windowsFolder.empty()) return false;
  // cmd.exe, taskkill.exe and explorer.exe by full path, run in the system
  // folder: never a program of that name in the caller's folder.
  const std::wstring cmd = systemFolder + L"\\cmd.exe";
  const std::wstring explorer = windowsFolder + L"\\explorer.exe";
  std::wstring commandLine = ExplorerRestartCommand(systemFolder, windowsFolder);
  // CreateProcessW needs a modifiable, null-terminated buffer, hence the copy.
  std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
  writable.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(cmd.c_str(), writable.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      systemFolder.c_str(), &startup, &started)) {
    return false;
  }
  {
    UniqueHandle process(started.hProcess);  // not waited for
    UniqueHandle thread(started.hThread);
  }

  // The sleep comes before each look, so a failed restart takes at least 6 x 1500 ms = 9 s.
  for (int look = 0; look < kShellWindowLooks; ++look) {
    waits.sleep(kLookIntervalMs);
    if (waits.shellWindowExists()) {
      // A failed restart leaves the marker as it was. The result tells of the shell window alone,
      // not of this write.
      if (state.changed && !state.markerPath.empty()) WriteTextFile(state.markerPath, ToUtf8(state.stamp));
      return true;
    }
    // This also runs after the sixth look, so one more Explorer is asked for before false is
    // returned.
    ShellExecuteW(nullptr, L"open", explorer.c_str(), nullptr, windowsFolder.c_str(), SW_SHOWNORMAL);
  }
  return false;
}

}  // namespace qbzip
