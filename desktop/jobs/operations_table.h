// How the main window reaches the archive jobs and a few integration
// functions: eleven plain function pointers that wWinMain fills and
// installs once, before any window or thread exists; read-only afterwards.
// The jobs declare the table; the integration, above them, fills it
// (ProgramOperations, desktop/integration/integration_services.h).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "desktop/jobs/archive_operations.h"
#include "desktop/jobs/association_results.h"  // DefaultAppResult

namespace qbzip {

struct OperationsTable {
  // 0: the given entries through the extract-destination dialog.
  std::int32_t (*extractSelected)(const std::wstring& archive, const std::wstring& password,
                                  const std::vector<std::wstring>& selection, HWND owner) = nullptr;
  // 1: into the archive's own folder.
  std::int32_t (*extractHere)(const std::wstring& archive, const std::wstring& password) = nullptr;
  // 2: list, then into a folder named after the archive.
  std::int32_t (*extractToArchiveFolder)(const std::wstring& archive, std::wstring password) = nullptr;
  // 3: given entries into a given folder, with the conflict question.
  std::int32_t (*extractEntriesTo)(const std::wstring& archive, const std::wstring& password,
                                   const std::wstring& destination, const std::vector<std::wstring>& entries) = nullptr;
  // 4: restart Explorer, then write the stamp (text, marker path). Not called.
  bool (*restartExplorer)(const std::pair<std::wstring, std::wstring>& stampAndMarker) = nullptr;
  // 5: register the associations and set the program as default archiver.
  DefaultAppResult (*registerAssociations)() = nullptr;
  // 6: the Windows page for default apps.
  void (*openDefaultAppsSettings)() = nullptr;
  // 7: remember that a question was asked ("default").
  void (*markAsked)(const std::wstring& kind) = nullptr;
  // 8: write a text file when path and text are both set. Not called.
  void (*writeTextFileIfSet)(const std::wstring& path, const std::wstring& text) = nullptr;
  // 9: rename an entry: archive, password, from, to, warnings (may be null),
  // the caller's watch of the run.
  std::wstring (*renameEntry)(const std::wstring& archive, const std::wstring& password, const std::wstring& from,
                              const std::wstring& to, std::wstring* warnings, const RewriteWatch& watch) = nullptr;
  // 10: delete entries: archive, password, entries, warnings (may be null),
  // the caller's watch of the runs.
  DeleteOutcome (*deleteEntries)(const std::wstring& archive, const std::wstring& password,
                                 const std::vector<std::wstring>& entries, std::wstring* warnings,
                                 const RewriteWatch& watch) = nullptr;
};

// Copies the table into the process-wide one (once, from wWinMain).
void InstallOperations(const OperationsTable& table);
// The installed table; every slot null before InstallOperations.
const OperationsTable& Operations();

}  // namespace qbzip
