/*
 * Turns a list of paths into extraction runs, one archive after another, and folds their results
 * into one exit code. ExtractVerbDriver filters the paths and hands each archive to a callback,
 * which may list it first so that the entries and the password go on to the extraction.
 * ExtractDialogVerb asks once and applies that answer to every archive of a batch. Both routes set
 * the shared ProgressTitleSuffix before each job and clear it after the loop, so that no later
 * window inherits a count.
 */
#include "desktop/jobs/extract_verbs.h"

#include <windows.h>

#include "catalogue/translator.h"
#include "desktop/jobs/archive_naming.h"
#include "desktop/jobs/archive_operations.h"
#include "desktop/jobs/archive_recognition.h"
#include "desktop/jobs/archive_tree.h"
#include "desktop/jobs/extract_arguments.h"
#include "desktop/jobs/extract_dialog.h"
#include "desktop/jobs/extract_operations.h"
#include "desktop/jobs/report_message.h"

namespace qbzip {

namespace {

std::wstring CountSuffix(std::size_t k, std::size_t n) {
  return L" (" + std::to_wstring(k) + L"/" + std::to_wstring(n) + L")";
}

void ReportNoArchive() {
  ReportMessage(L"Quorbit Zip", Translate(L"풀 압축파일을 찾지 못했습니다.\n(경로가 사라졌거나 압축파일이 아닙니다)"),
                MB_ICONWARNING);
}

// The listing the per-archive jobs start from; false after the message (none
// after a cancel).
bool ListForJob(const std::wstring& archive, std::vector<std::wstring>& entries, std::wstring& password) {
  return ListedOrReported(ListWithPassword(archive, entries, &password));
}

}  // namespace

std::int32_t ExtractVerbDriver(const std::vector<std::wstring>& paths, const ArchiveJob& job) {
  std::size_t n = 0;
  // Counted before any job runs, because the first title already needs the total: three paths with
  // two archives give " (1/2)" and " (2/2)".
  for (const std::wstring& path : paths) n += IsArchive(path) ? 1 : 0;
  if (n == 0) {
    ReportNoArchive();
    return 1;
  }
  std::int32_t result = 0;
  std::size_t k = 0;
  for (const std::wstring& path : paths) {
    if (!IsArchive(path)) continue;
    ++k;
    ProgressTitleSuffix = n < 2 ? std::wstring() : CountSuffix(k, n);
    const std::int32_t code = job(path);
    // Only a failure overwrites the result, so codes 0, 2, 0 return 2, and the archives after a
    // failed one still run.
    if (code != 0) result = code;
  }
  ProgressTitleSuffix.clear();
  return result;
}

std::int32_t ExtractHereCallback(const std::wstring& archive) { return ExtractHere(archive, L""); }

std::int32_t ExtractToCallback(const std::wstring& archive) {
  std::vector<std::wstring> entries;
  std::wstring password;
  // A failed listing and a cancelled one both end this job with 1; ListForJob has already shown
  // whatever message is due.
  if (!ListForJob(archive, entries, password)) return 1;
  return ExtractToArchiveFolder(archive, entries, password);
}

std::int32_t ExtractSmartCallback(const std::wstring& archive) {
  std::vector<std::wstring> entries;
  std::wstring password;
  if (!ListForJob(archive, entries, password)) return 1;
  // The same root rule as the archive folder's: a root the engine refuses
  // as --strip-root counts as none.
  if (IsUsableStripRoot(SingleRootOf(entries))) return ExtractHere(archive, password);
  return ExtractToArchiveFolder(archive, entries, password);
}

std::int32_t ExtractDialogVerb(const std::vector<std::wstring>& paths) {
  std::vector<std::wstring> archives;
  for (const std::wstring& path : paths) {
    if (IsArchive(path)) archives.push_back(path);
  }
  if (archives.empty()) {
    ReportNoArchive();
    return 1;
  }
  // A single archive takes its own route and its code is returned unchanged, so the loop below
  // runs for two or more and sets the count suffix without a test.
  if (archives.size() == 1) return ExtractSelected(archives.front(), L"", {}, 0, nullptr);

  const ExtractChoice choice = ShowExtractDialog(archives.front(), 0, 0, 0, nullptr);
  if (!choice.accepted) return 1;
  const std::size_t n = archives.size();
  std::int32_t result = 0;
  std::size_t successes = 0;
  std::size_t cancels = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const std::wstring& archive = archives[k];
    ProgressTitleSuffix = CountSuffix(k + 1, n);
    // With makeFolder each archive gets a folder of its own under the chosen one; otherwise all of
    // them extract into the chosen folder.
    const std::wstring destination =
        choice.makeFolder ? UniquePath(JoinPath(choice.destination, ArchiveStem(archive))) : choice.destination;
    // Remembered so that a failed or cancelled turn can take back the folders it made, provided
    // they are still empty.
    const std::vector<std::wstring> created = CreateFolderTree(destination);

    std::wstring password;  // each archive starts without one
    std::wstring stripRoot;
    std::vector<std::wstring> listing;
    ExtractExtras extras;
    bool skippedSome = false;
    bool cancelled = false;
    // The extraction reports through these pointers. The flags are declared inside the loop, so
    // each archive starts with both false.
    extras.skippedSome = &skippedSome;
    extras.cancelled = &cancelled;
    if (choice.makeFolder) {
      // A listing that fails without a cancel does not end the turn: the extraction still runs,
      // with no root to strip and no listing handed over.
      const ListingEnd listed = ListWithPassword(archive, listing, &password);
      cancelled = listed == ListingEnd::kCancelled;
      if (listed == ListingEnd::kListed) {
        stripRoot = SingleRootOf(listing);
        extras.listing = &listing;
      }
    }
    // A cancel during the listing skips the extraction and counts as code 1; a cancel during the
    // extraction arrives through extras.cancelled.
    const std::int32_t code =
        cancelled ? 1 : ExtractWithConflicts(archive, destination, stripRoot, password, {}, extras);
    if (code != 0) {
      result = code;
      if (cancelled) ++cancels;
      RemoveEmptyFolders(created);
      continue;
    }
    ++successes;
    // Kept when a collision was skipped: it holds the only copy of that entry.
    if (choice.deleteArchive && !skippedSome) DeleteFileW(archive.c_str());
  }
  ProgressTitleSuffix.clear();

  if (successes > 0 && choice.openFolder) OpenFolderInExplorer(choice.destination);
  if (successes != n) {
    const std::wstring ok = std::to_wstring(successes);
    // Each archive is a success, a cancel or a failure, so the subtraction cannot drop below zero:
    // 5 archives with 3 successes and 1 cancel leave 1 failed.
    const std::wstring failed = std::to_wstring(n - successes - cancels);
    ReportMessage(L"Quorbit Zip",
                  cancels == 0 ? FormatTranslated(L"압축 풀기를 마쳤습니다 — %ls개 성공, %ls개 실패했습니다.",
                                                  ok.c_str(), failed.c_str())
                               : FormatTranslated(L"압축 풀기를 마쳤습니다 — %ls개 성공, %ls개 실패, %ls개 취소했습니다.",
                                                  ok.c_str(), failed.c_str(), std::to_wstring(cancels).c_str()),
                  MB_ICONWARNING);
  }
  return result;
}

}  // namespace qbzip
