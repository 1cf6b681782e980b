#include "desktop/jobs/extract_operations.h"

#include <shellapi.h>

#include "catalogue/translator.h"
#include "desktop/jobs/archive_naming.h"
#include "desktop/jobs/archive_operations.h"
#include "desktop/jobs/archive_tree.h"
#include "desktop/jobs/conflict_question.h"
#include "desktop/jobs/conflict_scan.h"
#include "desktop/jobs/engine_runner.h"
#include "desktop/jobs/extract_arguments.h"
#include "desktop/jobs/extract_dialog.h"
#include "desktop/jobs/progress_window.h"
#include "desktop/jobs/prompts.h"
#include "desktop/jobs/report_message.h"
#include "desktop/jobs/settings_store.h"
#include "desktop/jobs/utf8.h"
#include "desktop/jobs/win32_handles.h"

namespace qbzip {

std::wstring ProgressTitleSuffix;

namespace {

std::function<void(const std::wstring&)>& FolderOpener() {
  static std::function<void(const std::wstring&)> opener;
  return opener;
}

void ReportUnreadable() {
  ReportMessage(L"Quorbit Zip", Translate(L"압축파일을 읽지 못했습니다."), MB_ICONERROR);
}

}  // namespace

bool ListedOrReported(ListingEnd end) {
  if (end == ListingEnd::kFailed) ReportUnreadable();
  return end == ListingEnd::kListed;
}

namespace {

void RevealWhenAsked(std::int32_t code, const std::wstring& folder) {
  if (code == 0 && ReadSettingDword(L"setExReveal", 0) != 0) OpenFolderInExplorer(folder);
}

// The destination for a chosen folder: itself, or a new folder named after
// the archive inside it.
std::wstring ChosenDestination(const std::wstring& folder, bool makeFolder, const std::wstring& archive) {
  return makeFolder ? UniquePath(JoinPath(folder, ArchiveStem(archive))) : folder;
}

}  // namespace

void OpenFolderInExplorer(const std::wstring& folder) {
  if (FolderOpener()) {
    FolderOpener()(folder);
    return;
  }
  ShellExecuteW(nullptr, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void SetFolderOpener(std::function<void(const std::wstring& folder)> opener) { FolderOpener() = std::move(opener); }

std::vector<std::wstring> CreateFolderTree(const std::wstring& folder) {
  // The missing folders on the way, innermost first; each is then made
  // exclusively, so only what this call made is reported as its own.
  std::vector<std::wstring> missing;
  std::wstring at = folder;
  while (!at.empty() && (at.back() == L'\\' || at.back() == L'/')) at.pop_back();
  while (!at.empty() && GetFileAttributesW(at.c_str()) == INVALID_FILE_ATTRIBUTES) {
    missing.push_back(at);
    const std::size_t cut = at.find_last_of(L"\\/");
    if (cut == std::wstring::npos) break;
    at.resize(cut);
    while (!at.empty() && (at.back() == L'\\' || at.back() == L'/')) at.pop_back();
  }
  std::vector<std::wstring> created;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (CreateDirectoryW(it->c_str(), nullptr)) created.push_back(*it);
  }
  return created;
}

void RemoveEmptyFolders(const std::vector<std::wstring>& created) {
  for (auto it = created.rbegin(); it != created.rend(); ++it) RemoveDirectoryW(it->c_str());
}

ExtractOutcome RunExtract(const std::wstring& archive, const std::wstring& destination,
                          const std::vector<std::wstring>& only, const std::wstring& stripRoot, bool overwrite,
                          const std::wstring& password) {
  const std::wstring engine = LocateEngine();
  const std::vector<std::vector<std::wstring>> runs =
      ExtractArgumentRuns(engine, archive, destination, only, stripRoot, overwrite, password);

  unsigned char cancelled = 0;
  ProgressWindow progress(FormatTranslated(L"Quorbit Zip — 푸는 중%ls", ProgressTitleSuffix.c_str()), &cancelled,
                          nullptr);
  const EngineEventSink onEvent = [&progress](const ArcEvent& event) {
    if (event.op != "progress") return;
    progress.SetProgress(FormatTranslated(L"푸는 중… %ls", FromUtf8(event.file).c_str()),
                         ProgressPercent(event.i, event.n));
  };

  ExtractOutcome outcome;
  EngineResult result;
  // Each run is the fixed arguments and then its "--only" pairs.
  const std::size_t fixed = ExtractArguments(archive, destination, {}, stripRoot, overwrite, password).size();
  std::size_t first = 0;  // where the current run's names begin in `only`
  for (const std::vector<std::wstring>& args : runs) {
    const std::size_t names = (args.size() - fixed) / 2;
    result = RunEngine(engine, args, onEvent, ProgressCancelTest(progress));
    for (const std::string& line : result.warnings) outcome.warnings += FromUtf8(line) + L"\n";
    // A cancelled, crashed or killed engine had its journal played back by
    // the runner, which put the user's files back where their names were
    // free; an engine that wrote its error line took its work back itself.
    outcome.keptBackups.insert(outcome.keptBackups.end(), result.keptBackups.begin(), result.keptBackups.end());
    if (!result.ok || cancelled != 0) break;
    first += names;
  }
  progress.CloseProgress();

  outcome.extractedNames = first;
  outcome.cancelled = cancelled != 0;
  outcome.ok = result.ok && !outcome.cancelled;
  outcome.error = FromUtf8(result.error);
  return outcome;
}

namespace {

// The user's files that stay under their backup names, one a line, after
// the note that says why; empty when there are none.
std::wstring KeptBackupsNote(const std::vector<std::wstring>& keptBackups) {
  if (keptBackups.empty()) return {};
  std::wstring names;
  for (const std::wstring& backup : keptBackups) names += L"\n" + backup;
  return FormatTranslated(L"다른 파일이 원래 이름을 차지하고 있어 원래 파일을 백업 이름으로 남겨 두었습니다:%ls",
                          names.c_str());
}

}  // namespace

std::int32_t ReportExtractOutcome(const ExtractOutcome& outcome) {
  const std::wstring kept = KeptBackupsNote(outcome.keptBackups);
  if (outcome.cancelled) {
    // A cancel is silent, unless it leaves the user's files under other names.
    if (!kept.empty()) ReportMessage(Translate(L"Quorbit Zip — 알림"), kept, MB_ICONWARNING);
    return 1;
  }
  if (outcome.ok) {
    if (!outcome.warnings.empty()) {
      ReportMessage(Translate(L"Quorbit Zip — 알림"),
                    FormatTranslated(L"풀기는 끝났지만 알릴 것이 있습니다:\n\n%ls", outcome.warnings.c_str()),
                    MB_ICONINFORMATION);
    }
    return 0;
  }
  std::wstring message = FormatTranslated(L"풀기 실패: %ls", outcome.error.c_str());
  if (!kept.empty()) message += L"\n\n" + kept;
  ReportMessage(L"Quorbit Zip", message, MB_ICONERROR);
  return 1;
}

std::int32_t ExtractWithConflicts(const std::wstring& archive, const std::wstring& destination,
                                  const std::wstring& givenRoot, std::wstring password,
                                  const std::vector<std::wstring>& entries, const ExtractExtras& extras) {
  if (extras.skippedSome != nullptr) *extras.skippedSome = false;
  if (extras.cancelled != nullptr) *extras.cancelled = false;
  const auto cancelledByUser = [&extras] {
    if (extras.cancelled != nullptr) *extras.cancelled = true;
    return 1;
  };
  // A root the engine would refuse is no root: the plan must scan the names
  // the engine will write.
  const std::wstring stripRoot = IsUsableStripRoot(givenRoot) ? givenRoot : std::wstring();
  std::vector<std::wstring> planning;
  if (!entries.empty()) {
    planning = entries;
  } else if (extras.listing != nullptr) {
    planning = *extras.listing;
  } else {
    const ListingEnd listed = ListWithPassword(archive, planning, &password);
    if (listed == ListingEnd::kCancelled) return cancelledByUser();
    if (!ListedOrReported(listed)) return 1;
  }

  const ConflictPlan plan = PlanConflicts(
      planning, stripRoot,
      [&destination](const std::vector<std::wstring>& targets) { return ScanConflicts(destination, targets); },
      AnswerConflict);
  if (plan.cancel) return cancelledByUser();

  const std::vector<ExtractRunSpec> runs = RunsOfPlan(plan, entries);
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const ExtractRunSpec& run = runs[k];
    ExtractOutcome outcome = RunExtract(archive, destination, run.only, stripRoot, run.overwrite, password);
    // The password rule: the first run may find the archive locked although
    // its listing was not (an encrypted ZIP lists freely). One question, one
    // repetition; every later run uses that password.
    if (k == 0 && !outcome.ok && !outcome.cancelled && NeedsPassword(outcome.error)) {
      if (CannotAskForPassword(archive)) return 1;
      PromptResult answer = AskPassword(DisplayNameOf(archive), nullptr);
      if (!answer.ok) return cancelledByUser();
      password = answer.text;
      WipePromptText(answer.text);
      // The parts that succeeded stay extracted: running them again would
      // write numbered copies beside every file they wrote.
      const std::vector<std::wstring> rest(run.only.begin() + static_cast<std::ptrdiff_t>(outcome.extractedNames),
                                           run.only.end());
      const std::wstring earlierWarnings = outcome.warnings;
      const std::vector<std::wstring> earlierKept = outcome.keptBackups;
      outcome = RunExtract(archive, destination, rest, stripRoot, run.overwrite, password);
      outcome.warnings = earlierWarnings + outcome.warnings;
      outcome.keptBackups.insert(outcome.keptBackups.begin(), earlierKept.begin(), earlierKept.end());
    }
    if (outcome.cancelled) {
      ReportExtractOutcome(outcome);  // silent, unless it names backups it kept
      return cancelledByUser();
    }
    const std::int32_t code = ReportExtractOutcome(outcome);
    if (code != 0) return code;
  }
  if (extras.skippedSome != nullptr) *extras.skippedSome = !plan.skipped.empty();
  return 0;
}

std::int32_t ExtractHere(const std::wstring& archive, const std::wstring& password) {
  const std::wstring folder = ParentFolderOf(archive);
  const std::int32_t code = ExtractWithConflicts(archive, folder, L"", password, {});
  RevealWhenAsked(code, folder);
  return code;
}

std::int32_t ExtractToArchiveFolder(const std::wstring& archive, const std::vector<std::wstring>& entries,
                                    const std::wstring& password) {
  const std::wstring folder = UniquePath(JoinPath(ParentFolderOf(archive), ArchiveStem(archive)));
  ExtractExtras extras;
  extras.listing = &entries;
  // No entry list: the engine extracts everything, without --only.
  const std::int32_t code = ExtractWithConflicts(archive, folder, SingleRootOf(entries), password, {}, extras);
  RevealWhenAsked(code, folder);
  return code;
}

std::int32_t ExtractToArchiveFolderCommand(const std::wstring& archive, std::wstring password) {
  std::vector<std::wstring> entries;
  if (!ListedOrReported(ListWithPassword(archive, entries, &password))) return 1;
  return ExtractToArchiveFolder(archive, entries, password);
}

std::int32_t ExtractEntriesTo(const std::wstring& archive, const std::wstring& password,
                              const std::wstring& destination, const std::vector<std::wstring>& entries) {
  return ExtractWithConflicts(archive, destination, L"", password, entries);
}

std::int32_t ExtractSelected(const std::wstring& archive, const std::wstring& password,
                             const std::vector<std::wstring>& selection, std::int32_t preferSelection, HWND owner) {
  const ExtractChoice choice =
      ShowExtractDialog(archive, static_cast<std::int32_t>(selection.size()), preferSelection, 0, owner);
  if (!choice.accepted) return 1;
  const std::vector<std::wstring> entries = choice.selectedOnly ? selection : std::vector<std::wstring>();
  const std::wstring destination = ChosenDestination(choice.destination, choice.makeFolder, archive);
  const std::vector<std::wstring> created = CreateFolderTree(destination);

  std::wstring known = password;  // a password the listing asks for is used from then on
  std::wstring stripRoot;
  std::vector<std::wstring> listing;
  ExtractExtras extras;
  if (choice.makeFolder) {
    if (!entries.empty()) {
      stripRoot = SingleRootOf(entries);
    } else {
      const ListingEnd listed = ListWithPassword(archive, listing, &known);
      if (listed == ListingEnd::kCancelled) {
        RemoveEmptyFolders(created);
        return 1;
      }
      if (listed == ListingEnd::kListed) {
        stripRoot = SingleRootOf(listing);
        extras.listing = &listing;
      }
    }
  }
  bool skippedSome = false;
  extras.skippedSome = &skippedSome;
  const std::int32_t code = ExtractWithConflicts(archive, destination, stripRoot, known, entries, extras);
  if (code != 0) RemoveEmptyFolders(created);
  if (code == 0) {
    if (choice.openFolder) OpenFolderInExplorer(destination);
    // The archive goes only when it no longer holds anything the user lacks:
    // every entry extracted, no collision skipped.
    if (choice.deleteArchive && entries.empty() && !skippedSome) DeleteFileW(archive.c_str());
  }
  return code;
}

}  // namespace qbzip
