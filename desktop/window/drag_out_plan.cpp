/*
 * Computes the inputs and texts of a drag-out from plain values, so the results depend only on the
 * arguments and the translation table. The listing is compared with the dragged entries first, and
 * that answer selects one of two ways to build the engine's arguments. The other functions convert
 * single values and share no state.
 */
#include "desktop/window/drag_out_plan.h"

#include <set>

#include "catalogue/translator.h"
#include "desktop/jobs/archive_tree.h"
#include "desktop/jobs/extract_arguments.h"
#include "desktop/jobs/utf8.h"

namespace qbzip {

bool CoversWholeArchive(const std::vector<std::wstring>& entries, const std::vector<std::wstring>& entryNames) {
  const std::set<std::wstring> chosen(entries.begin(), entries.end());
  // Without this test an archive with no listed names would count as covered, since the loop would
  // find nothing missing.
  if (entryNames.empty()) return false;
  for (const std::wstring& name : entryNames) {
    if (chosen.count(name) == 0) return false;
  }
  return true;
}

std::vector<std::vector<std::wstring>> DragExtractRuns(const std::wstring& enginePath, const std::wstring& archive,
                                                       const std::wstring& folder, const std::wstring& password,
                                                       const std::vector<std::wstring>& entries,
                                                       const std::vector<std::wstring>& entryNames) {
  if (CoversWholeArchive(entries, entryNames)) {
    // The empty entry list is what leaves "--only" out, so this command line does not grow with
    // the number of entries.
    return {ExtractArguments(archive, folder, {}, L"", false, password)};
  }
  return ExtractArgumentRuns(enginePath, archive, folder, entries, L"", false, password);
}

std::wstring DragProgressLine(const ArcEvent& event, const std::wstring& folder) {
  std::wstring subject;
  if (event.op == "progress") {
    subject = FromUtf8(event.file);
    // The engine names the file as the destination, "/" and the entry.
    if (!folder.empty() && subject.size() > folder.size() + 1 && subject.compare(0, folder.size(), folder) == 0 &&
        (subject[folder.size()] == L'/' || subject[folder.size()] == L'\\')) {
      // With folder "C:\T\qbd1" (9 characters), "C:\T\qbd1/a/b.txt" loses 10 and becomes
      // "a/b.txt". The separator test keeps a sibling such as "C:\T\qbd12/x" whole.
      subject.erase(0, folder.size() + 1);
    }
  } else if (event.op == "entry") {
    subject = FromUtf8(event.name);
  }
  if (subject.empty()) return L"";
  return FormatTranslated(L"꺼내는 중… %ls", subject.c_str());
}

std::string DragDumpText(const std::vector<std::wstring>& paths) {
  std::string text;
  for (const std::wstring& path : paths) {
    text += ToUtf8(path);
    text += "\r\n";
  }
  return text;
}

std::wstring TreeDragFolder(const std::wstring& value) { return value == L"<root>" ? std::wstring() : value; }

std::vector<std::wstring> FolderPathChain(const std::wstring& folderPath) {
  std::vector<std::wstring> chain;
  std::wstring prefix;
  for (const std::wstring& part : SplitEntryPath(folderPath)) {
    prefix += prefix.empty() ? part : L"/" + part;
    chain.push_back(prefix);
  }
  return chain;
}

}  // namespace qbzip
