/*
 * Connects the jobs' tables to the integration's functions and runs the start-up pass. Small
 * adapters fix arguments or convert records where a function's signature differs from its slot;
 * the other functions are assigned directly. The start-up pass calls the integration itself, in a
 * fixed order, and hands its findings to the main window.
 */
#include "desktop/integration/integration_services.h"

#include "desktop/integration/system_integration.h"
#include "desktop/jobs/archive_operations.h"
#include "desktop/jobs/extract_operations.h"
#include "desktop/jobs/startup_thread.h"

namespace qbzip {

namespace {

// The slot has no place for ExtractSelected's fourth argument, so it is fixed at 0 here.
std::int32_t ExtractSelectedSlot(const std::wstring& archive, const std::wstring& password,
                                 const std::vector<std::wstring>& selection, HWND owner) {
  return ExtractSelected(archive, password, selection, 0, owner);
}

AssociationResult SetAsDefaultFromSettings() { return RegisterFileAssociations(true, false); }

bool RefreshExplorerMenu() { return RestartExplorer(ShellExtState{}); }

}  // namespace

// Rebuilds a state from the pair, stamp first and marker path second; swapping them would exchange
// the two texts.
bool RestartExplorerOperation(const std::pair<std::wstring, std::wstring>& stampAndMarker) {
  ShellExtState state;
  state.changed = true;
  state.stamp = stampAndMarker.first;
  state.markerPath = stampAndMarker.second;
  return RestartExplorer(state);
}

// The table's result type differs from the outcome's, so the fields are copied one by one;
// setExtensions becomes extensions.
DefaultAppResult RegisterAssociationsOperation() {
  const AssociationOutcome outcome = RegisterFileAssociations(true, true);
  DefaultAppResult result;
  result.ok = outcome.ok;
  result.extensions = outcome.setExtensions;
  result.blockedExtensions = outcome.blockedExtensions;
  return result;
}

OperationsTable ProgramOperations() {
  OperationsTable table;
  table.extractSelected = ExtractSelectedSlot;
  table.extractHere = ExtractHere;
  table.extractToArchiveFolder = ExtractToArchiveFolderCommand;
  table.extractEntriesTo = ExtractEntriesTo;
  table.restartExplorer = RestartExplorerOperation;
  table.registerAssociations = RegisterAssociationsOperation;
  table.openDefaultAppsSettings = OpenDefaultAppsSettings;
  table.markAsked = MarkAsked;
  table.writeTextFileIfSet = WriteTextFileIfSet;
  table.renameEntry = RenameEntry;
  table.deleteEntries = DeleteEntries;
  return table;
}

SettingsIntegration ProgramSettingsIntegration() {
  SettingsIntegration integration;
  integration.setAsDefault = SetAsDefaultFromSettings;
  integration.refreshExplorerMenu = RefreshExplorerMenu;
  integration.openDefaultApps = OpenDefaultAppsSettings;
  return integration;
}

void RunStartupPass() {
  const ShellExtState state = EnsureShellExtension();
  EnsureWin11Menu();
  // Only a changed registration with both a path and a stamp is recorded, so an unchanged one
  // leaves the marker file alone.
  if (state.changed && !state.markerPath.empty() && !state.stamp.empty()) {
    WriteTextFileIfSet(state.markerPath, state.stamp);
  }
  const DefaultAppResult offer = FirstRunAssociations();
  // The question is looked up only when there are extensions to offer. Nothing here marks it as
  // asked.
  if (!offer.extensions.empty() && !WasAsked(L"default")) PostStartupReport(offer.extensions, offer.blockedExtensions);
}

}  // namespace qbzip
