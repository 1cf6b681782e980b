// What the jobs and the window get of the Explorer integration. The jobs lie
// below it and name none of its functions: they declare the tables and
// seams, and the program fills them from here — the operations table, the
// settings dialog's actions and the start-up thread's pass.
#pragma once

#include <string>
#include <utility>

#include "desktop/jobs/operations_table.h"
#include "desktop/jobs/settings_dialog.h"

namespace qbzip {

// The table of this program, every slot filled: the jobs' slots and the
// integration's.
OperationsTable ProgramOperations();

// Slot 4: RestartExplorer with a changed state holding that stamp and path.
bool RestartExplorerOperation(const std::pair<std::wstring, std::wstring>& stampAndMarker);
// Slot 5: RegisterFileAssociations(true, true), as extensions set and
// extensions Windows protects.
DefaultAppResult RegisterAssociationsOperation();

// The settings dialog's actions: RegisterFileAssociations(true, false),
// RestartExplorer with a fresh state (no marker: that restart refreshes the
// menu, it records no registration) and OpenDefaultAppsSettings.
SettingsIntegration ProgramSettingsIntegration();

// The start-up thread's pass (StartupThreadRun runs it after its wait):
// EnsureShellExtension, EnsureWin11Menu, the shell-extension stamp written
// when it changed, then FirstRunAssociations; extensions held by other
// programs, when the question was not asked before, go to the main window
// as a StartupReport (PostStartupReport).
void RunStartupPass();

}  // namespace qbzip
