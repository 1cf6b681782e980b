#include "desktop/jobs/operations_table.h"

#include "desktop/jobs/archive_operations.h"
#include "desktop/jobs/extract_operations.h"

namespace qbzip {

namespace {

OperationsTable& InstalledTable() {
  static OperationsTable table;
  return table;
}

std::int32_t ExtractSelectedSlot(const std::wstring& archive, const std::wstring& password,
                                 const std::vector<std::wstring>& selection, HWND owner) {
  return ExtractSelected(archive, password, selection, 0, owner);
}

}  // namespace

void InstallOperations(const OperationsTable& table) { InstalledTable() = table; }

const OperationsTable& Operations() { return InstalledTable(); }

bool RestartExplorerOperation(const std::pair<std::wstring, std::wstring>& stampAndMarker) {
  ShellExtState state;
  state.changed = true;
  state.stamp = stampAndMarker.first;
  state.markerPath = stampAndMarker.second;
  return RestartExplorer(state);
}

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

}  // namespace qbzip
