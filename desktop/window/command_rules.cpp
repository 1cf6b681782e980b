/*
 * Holds the decisions behind the window's commands, apart from the windows themselves: what a drop
 * may do, which arguments the engine gets, which texts and menu items are shown, and which
 * extracted file belongs to a row. The functions work from their parameters and keep no state
 * between calls. Even the search for an extracted file sees the disk only through the listing
 * function it is handed. That search first follows the row's path name by name and falls back to a
 * lone file in the folder.
 */
#include "desktop/window/command_rules.h"

#include <cstring>

#include "catalogue/translator.h"
#include "desktop/jobs/archive_recognition.h"
#include "desktop/jobs/archive_tree.h"
#include "desktop/jobs/disk_entry_name.h"

namespace qbzip {

namespace {

bool IsDotName(const std::wstring& name) { return name == L"." || name == L".."; }

// The listing of `folder` holding `name`: exactly, else letter case aside (the
// file system may answer in another case than the engine wrote).
const TempCopyEntry* EntryNamed(const std::vector<TempCopyEntry>& listing, const std::wstring& name) {
  // The exact pass runs over the whole listing first, so "a.txt" wins over an earlier "A.txt". The
  // result points into the listing and is valid only as long as that is.
  for (const TempCopyEntry& entry : listing) {
    if (entry.name == name) return &entry;
  }
  const std::wstring lowered = ToLowerCopy(name);
  for (const TempCopyEntry& entry : listing) {
    if (ToLowerCopy(entry.name) == lowered) return &entry;
  }
  return nullptr;
}

// The file at the engine's own name for the path, through real folders only.
std::wstring FileAtDiskName(const std::wstring& folder, const std::wstring& rowPath, const TempCopyFiles& files) {
  const std::vector<std::wstring> parts = SplitEntryPath(rowPath);
  if (parts.empty()) return std::wstring();
  std::wstring at = folder;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const std::wstring name = EngineDiskName(parts[k]);
    // A dot name would stay in place or climb out of the folder, so the path is given up.
    if (IsDotName(name)) return std::wstring();
    const std::vector<TempCopyEntry> listing = files.list(at + L"\\*");
    const TempCopyEntry* entry = EntryNamed(listing, name);
    if (entry == nullptr || entry->link) return std::wstring();
    const bool last = k + 1 == parts.size();
    // Each part but the last must be a folder, and the last must be a file. For "docs/a.txt",
    // "docs" as a file or "a.txt" as a folder ends the search.
    if (entry->directory == last) return std::wstring();
    // Goes on with the spelling found on disk, not the one asked for.
    at += L"\\" + entry->name;
  }
  return at;
}

// Every regular file below `folder`, links neither followed nor counted;
// stops once more than `limit` are found.
void CollectRegularFiles(const std::wstring& folder, const TempCopyFiles& files, std::vector<std::wstring>& found,
                         std::size_t limit) {
  for (const TempCopyEntry& entry : files.list(folder + L"\\*")) {
    // Checked before each entry, so at most limit + 1 files are gathered: enough to tell that
    // there are too many without walking the whole tree.
    if (found.size() > limit) return;
    if (IsDotName(entry.name) || entry.link) continue;
    const std::wstring child = folder + L"\\" + entry.name;
    if (entry.directory) {
      CollectRegularFiles(child, files, found, limit);
    } else {
      found.push_back(child);
    }
  }
}

}  // namespace

// Sorts the dropped paths and picks the action. With no archive open, a lone archive is opened and
// anything else becomes a new archive; with one open, the user is asked. An empty drop returns the
// plan at its defaults.
DropPlan PlanDrop(const std::vector<DroppedItem>& dropped, const DropContext& context) {
  DropPlan plan;
  for (const DroppedItem& item : dropped) {
    plan.all.push_back(item.path);
    if (!context.archiveOpen || !item.isOpenArchive) plan.others.push_back(item.path);
  }
  if (dropped.empty()) return plan;
  // Set before the action is chosen, because the question also uses it to offer opening the
  // dropped archive.
  plan.single = dropped.size() == 1 && dropped.front().isArchive;
  if (!context.archiveOpen) {
    plan.action = plan.single ? DropAction::kOpenDropped : DropAction::kNewArchive;
    return plan;
  }
  plan.action = DropAction::kAsk;
  // Nothing written into a locked 7z would be locked: libarchive writes no
  // 7z encryption.
  const bool locked7z = context.appendFormat == L"7z" && context.passwordKnown;
  // Dropping only the open archive leaves others empty, so adding is not offered although single
  // is true.
  plan.canAdd = !context.appendFormat.empty() && !plan.others.empty() && context.listingLoaded && !locked7z &&
                !context.readOnly;
  return plan;
}

bool IsReadOnlySignature(const unsigned char* head, std::size_t length) {
  // A shorter head cannot hold a signature, and comparing 4 bytes would read past what was filled.
  if (head == nullptr || length < 4) return false;
  static const unsigned char kEgg[4] = {0x45, 0x47, 0x47, 0x41};  // "EGGA"
  static const unsigned char kAlz[4] = {0x41, 0x4C, 0x5A, 0x01};  // "ALZ" 0x01
  return std::memcmp(head, kEgg, 4) == 0 || std::memcmp(head, kAlz, 4) == 0;
}

std::vector<std::wstring> TestArguments(const std::wstring& archive, const std::wstring& password) {
  std::vector<std::wstring> args = {L"test", L"--in", archive};
  // Without a password the option is left out altogether, not passed with an empty value.
  if (!password.empty()) args.insert(args.end(), {L"--password", password});
  return args;
}

std::vector<std::wstring> OpenEntryArguments(const std::wstring& archive, const std::wstring& folder,
                                             const std::wstring& storedName, const std::wstring& password) {
  // Restricts the extraction to one entry, given by its stored name and not by the path shown in
  // the row.
  std::vector<std::wstring> args = {L"extract", L"--in", archive, L"--dest", folder, L"--only", storedName};
  if (!password.empty()) args.insert(args.end(), {L"--password", password});
  return args;
}

std::wstring TestResultText(bool ok, const std::wstring& error) {
  if (ok) return Translate(L"검사 완료 — 손상 없음");
  return FormatTranslated(L"검사 실패: %ls", error.c_str());
}

std::wstring DeleteDescription(const std::vector<std::wstring>& paths) {
  // One path is shown in corner brackets; any other number becomes a count, so three paths give
  // "3" in the translated text.
  if (paths.size() == 1) return L"\u300C" + paths.front() + L"\u300D";
  return FormatTranslated(L"%ls개 항목", std::to_wstring(paths.size()).c_str());
}

std::vector<ContextMenuItem> ContextMenuItems(bool hasRow, bool rowIsFolder, bool atTop) {
  // The last value is true where a command has nothing to act on: no row for the row commands, no
  // parent folder at the top. Entries with id 0 and no text stand between the groups.
  std::vector<ContextMenuItem> items = {
      {kContextExtract, TextKey(L"압축 풀기…"), false},
      {kContextExtractSelected, TextKey(L"선택한 파일 압축 풀기…"), !hasRow},
      {kContextExtractHere, TextKey(L"현재 폴더에 전부 압축 풀기"), false},
      {kContextExtractToFolder, TextKey(L"압축 파일명 폴더에 풀기"), false},
      {0, nullptr, false},
  };
  if (hasRow) {
    items.push_back({kContextOpen, rowIsFolder ? TextKey(L"열기(폴더 진입)\tEnter") : TextKey(L"실행\tEnter"), false});
    items.push_back({kContextToDesktop, TextKey(L"바탕 화면으로 꺼내기"), false});
    items.push_back({0, nullptr, false});
  }
  items.insert(items.end(), {
                                {kContextAddFiles, TextKey(L"파일 추가…\tIns"), false},
                                {kContextDelete, TextKey(L"선택한 파일 삭제\tDel"), !hasRow},
                                {kContextRename, TextKey(L"이름 바꾸기\tF2"), !hasRow},
                                {0, nullptr, false},
                                {kContextSelectAll, TextKey(L"전체 선택\tCtrl+A"), false},
                                {kContextGoUp, TextKey(L"상위 폴더로 이동\tBackspace"), atTop},
                                {0, nullptr, false},
                                {kContextTest, TextKey(L"압축파일 검사"), false},
                            });
  return items;
}

std::wstring OpenedFileIn(const std::wstring& folder, const std::wstring& rowPath, const TempCopyFiles& files) {
  // Calling an empty std::function would throw, so a missing listing function ends the search
  // here.
  if (folder.empty() || !files.list) return std::wstring();
  std::wstring path = FileAtDiskName(folder, rowPath, files);
  if (!path.empty()) return path;
  std::vector<std::wstring> found;
  // A limit of 1 is enough: a second file already makes the choice ambiguous, and then no path is
  // returned.
  CollectRegularFiles(folder, files, found, 1);
  return found.size() == 1 ? found.front() : std::wstring();
}

}  // namespace qbzip
