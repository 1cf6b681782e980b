// The decisions of the main window's commands, apart from their windows:
// what a drop offers, the engine arguments of the test and of opening a file,
// the words of the result boxes and the delete question, the context menu's
// items, and which file an opened entry's run left on disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "desktop/jobs/temp_copies.h"

namespace qbzip {

// One dropped path as the window sees it.
struct DroppedItem {
  std::wstring path;
  bool isArchive = false;    // IsArchive(path)
  bool isOpenArchive = false;  // the archive open in the window (letter case aside)
};

// What the window knows of its open archive when something is dropped.
struct DropContext {
  bool archiveOpen = false;
  std::wstring appendFormat;  // AppendFormatOf(archive); empty: cannot take files
  bool listingLoaded = false;  // the tree is there (a drop may come before the listing)
  bool passwordKnown = false;
  bool readOnly = false;      // EGG or ALZ by signature
};

// What the window does with a drop.
enum class DropAction {
  kNothing,      // nothing was dropped
  kAsk,          // an archive is open: AskDropAction decides
  kOpenDropped,  // no archive open, one archive dropped: open it
  kNewArchive,   // no archive open, anything else: the new-archive dialog
};

struct DropPlan {
  DropAction action = DropAction::kNothing;
  bool single = false;   // exactly one path, an archive: "open" is offered
  bool canAdd = false;   // "add to the open archive" is offered (and the default)
  std::vector<std::wstring> all;     // every dropped path, in drop order
  std::vector<std::wstring> others;  // those that are not the open archive itself
};

DropPlan PlanDrop(const std::vector<DroppedItem>& dropped, const DropContext& context);

// AskDropAction's answers.
inline constexpr std::int32_t kDropCancelled = 0;
inline constexpr std::int32_t kDropOpen = 1;
inline constexpr std::int32_t kDropNewArchive = 2;
inline constexpr std::int32_t kDropAdd = 3;

// The first four bytes of an EGG or an ALZ archive.
bool IsReadOnlySignature(const unsigned char* head, std::size_t length);

// "test --in <archive> [--password <pw>]".
std::vector<std::wstring> TestArguments(const std::wstring& archive, const std::wstring& password);
// "extract --in <archive> --dest <folder> --only <entry> [--password <pw>]".
std::vector<std::wstring> OpenEntryArguments(const std::wstring& archive, const std::wstring& folder,
                                             const std::wstring& storedName, const std::wstring& password);

// The test's result box: "검사 완료 — 손상 없음" or "검사 실패: <error>".
std::wstring TestResultText(bool ok, const std::wstring& error);

// The delete question's description of the paths: 「one」 or "N개 항목".
std::wstring DeleteDescription(const std::vector<std::wstring>& paths);

// One line of the list's context menu.
struct ContextMenuItem {
  std::int32_t command = 0;  // 0 for a separator
  const wchar_t* text = nullptr;  // the Korean source text; null for a separator
  bool greyed = false;
};

// Context menu commands.
enum ContextCommand : std::int32_t {
  kContextOpen = 1,
  kContextExtractSelected = 2,
  kContextToDesktop = 3,
  kContextRename = 4,
  kContextDelete = 5,
  kContextAddFiles = 6,
  kContextSelectAll = 7,
  kContextGoUp = 8,
  kContextExtract = 9,
  kContextExtractToFolder = 10,
  kContextExtractHere = 11,
  kContextTest = 12,
};

// The items in order: `hasRow` when the first selected item is a row (not
// ".."), `rowIsFolder` for that row, `atTop` while the list shows the top level.
std::vector<ContextMenuItem> ContextMenuItems(bool hasRow, bool rowIsFolder, bool atTop);

// The file an "open" run left for the entry at `rowPath` ("/"-separated, as
// the tree shows it) in the fresh folder `folder`: a regular file reached
// through folders only, never through a link or other reparse point. It is
// looked for where the engine names it on disk; failing that, it is the one
// regular file the run wrote. Empty when there is none.
std::wstring OpenedFileIn(const std::wstring& folder, const std::wstring& rowPath, const TempCopyFiles& files);

}  // namespace qbzip
