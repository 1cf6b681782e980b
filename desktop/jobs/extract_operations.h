// Extracting archives: one engine run under a progress window, conflict
// planning before the runs, and the four extract operations that the main
// window calls through the operations table and the extract switches build
// on. Everything runs synchronously on the UI thread and returns 0 when
// everything it ran succeeded (also when the answers left nothing to do), 1
// when it failed or was cancelled; a failure is shown once, a cancel never.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "desktop/jobs/archive_operations.h"

namespace qbzip {

// The sum of one RunExtract.
struct ExtractOutcome {
  bool ok = false;         // every engine run succeeded and none was cancelled
  bool cancelled = false;  // the progress window's Cancel was pressed
  std::wstring error;
  std::wstring warnings;  // each warning line followed by a line feed
  // How many names of the --only list the runs that succeeded covered: a
  // run in parts that failed part-way has extracted those, and only the
  // rest may be run again.
  std::size_t extractedNames = 0;
  // The user's files a dead run's playback left under their backup names,
  // since other files took their names meanwhile (full paths).
  std::vector<std::wstring> keptBackups;
};

// Put at the end of the progress title: " (2/3)" while the extract switches
// work through several archives, empty otherwise. UI thread only.
extern std::wstring ProgressTitleSuffix;

// What ExtractWithConflicts may be given beyond the Part's arguments.
struct ExtractExtras {
  // The archive's listing when the caller has it already (spares a second
  // listing); null: listed here when `entries` is empty.
  const std::vector<std::wstring>* listing = nullptr;
  // Set when a collision was answered "skip": the archive then still holds
  // the only copy of what was left out.
  bool* skippedSome = nullptr;
  // Set when the job ended because the user cancelled (the listing, the
  // conflict question, the password question or the progress window), not
  // because something failed.
  bool* cancelled = nullptr;
};

// The engine's "extract" over `only` (empty: every entry), in several runs
// one after the other when the --only list does not fit on one command
// line, stopping at the first that fails. A run that died is taken back by
// the runner (RunEngine plays back its journal), which puts the user's
// files back where their names are free.
ExtractOutcome RunExtract(const std::wstring& archive, const std::wstring& destination,
                          const std::vector<std::wstring>& only, const std::wstring& stripRoot, bool overwrite,
                          const std::wstring& password);

// Cancel: 1, silently unless backups were kept (then named). Success: 0,
// with the warnings shown when there are any. Failure: "풀기 실패: …" and
// the backups kept, 1.
std::int32_t ReportExtractOutcome(const ExtractOutcome& outcome);

// Lists the archive when needed, plans the collisions at the destination
// (by the stored policy or by asking) and runs the engine once or twice. The
// first run that fails for want of a password asks for it once and runs
// again; later runs use the password then known.
std::int32_t ExtractWithConflicts(const std::wstring& archive, const std::wstring& destination,
                                  const std::wstring& stripRoot, std::wstring password,
                                  const std::vector<std::wstring>& entries, const ExtractExtras& extras = {});

// Into the archive's own folder; opens it afterwards with "setExReveal".
std::int32_t ExtractHere(const std::wstring& archive, const std::wstring& password);
// Into a new folder named after the archive beside it, dropping the level of
// the archive's one top-level folder when it has one.
std::int32_t ExtractToArchiveFolder(const std::wstring& archive, const std::vector<std::wstring>& entries,
                                    const std::wstring& password);
// Lists the archive, then ExtractToArchiveFolder.
std::int32_t ExtractToArchiveFolderCommand(const std::wstring& archive, std::wstring password);
// Given entries into a given folder, with the conflict question.
std::int32_t ExtractEntriesTo(const std::wstring& archive, const std::wstring& password,
                              const std::wstring& destination, const std::vector<std::wstring>& entries);
// Through the extract-destination dialog. The archive is deleted afterwards
// (when asked) only after a full extraction that left nothing out.
std::int32_t ExtractSelected(const std::wstring& archive, const std::wstring& password,
                             const std::vector<std::wstring>& selection, std::int32_t preferSelection, HWND owner);

// Whether the job's listing gave the entries; a failed one is reported
// ("압축파일을 읽지 못했습니다."), a cancelled one is not.
bool ListedOrReported(ListingEnd end);

// Creates a folder and every missing parent; failures are not reported.
// Returns the folders this call created, outermost first.
std::vector<std::wstring> CreateFolderTree(const std::wstring& folder);
// Removes those of `created` that are empty, innermost first: a job that
// extracted nothing leaves no folder it made for it.
void RemoveEmptyFolders(const std::vector<std::wstring>& created);

// Opens a folder in Explorer (the shell's "open" verb, normal window);
// failures are ignored. Tests put a recorder in its place: under Wine "open"
// on a folder starts Wine's file manager. Empty: the shell again.
void OpenFolderInExplorer(const std::wstring& folder);
void SetFolderOpener(std::function<void(const std::wstring& folder)> opener);

}  // namespace qbzip
