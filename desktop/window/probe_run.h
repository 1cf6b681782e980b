// The UI text probe run: `quorbit-zip --selftest-i18n=out.json [archive]`
// installs the hooks, lets only the engine's `list` and `test` start, opens
// the main window and walks a fixed list of screens (menus, commands,
// dialogs, prompts, error paths) so that every text passes the hooks, runs
// three self-checks and writes the records as JSON lines.
#pragma once

#include <windows.h>

#include <string>

#include "desktop/window/main_window_state.h"

namespace qbzip {

// Exit codes of the probe run besides RunMainWindow's.
inline constexpr int kProbeUnguardedExit = 3;  // a launch function could not be hooked
inline constexpr int kProbeNoReportExit = 5;   // the JSON file could not be written

// Called by RunMainWindow in probe mode once the window shows and the
// archive is opening; walks the screens and writes the JSON file. Returns
// the exit code the process ends with.
int I18nShotDriver(MainWindowState& state, HWND window);

void ProbeBrokenShot(MainWindowState& state, const std::wstring& probeFolder);
void ProbeReadOnlyShot(MainWindowState& state, const std::wstring& probeFolder, HWND window);
// Turns captures off (and hides QB_I18N_SHOTS from child processes) unless
// the capture folder lies inside the output file's folder.
void ConfineShotsFolder(const std::wstring& outputPath);

}  // namespace qbzip
