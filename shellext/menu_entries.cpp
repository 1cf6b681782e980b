/*
 * Decides which entries the context menu offers for a selection and proposes the names shown in
 * them. ClassifySelection has to run first: it sets allArchives and sniffedArchive, and
 * BuildMenuItems relies on these flags instead of testing for archives again. The name functions
 * strip extensions and pass the stem to ShellUniqueName, which looks for a name still free on
 * disk. Nothing is created or reserved, so a later call can give another name when the folder has
 * changed.
 */
#include "shellext/menu_entries.h"

#include <windows.h>

#include <cwchar>
#include <iterator>

#include "catalogue/translator.h"
#include "desktop/jobs/archive_recognition.h"
#include "shellext/test_hooks.h"

namespace qbshell {
namespace {

// The desktop program's lists, so both programs call the same names archives.
const auto& kArchiveExtensions = qbzip::SingleArchiveExtensions;
const auto& kCompoundExtensions = qbzip::CompoundArchiveExtensions;

struct DiskImageExtension {
  const wchar_t* extension;
  int kind;  // 1 read-only image, 2 VHD, 3 VHDX
};
// The order does not matter: "disk.vhdx" does not match ".vhd", because its last four characters
// are "vhdx".
const DiskImageExtension kDiskImageExtensions[] = {{L".iso", 1}, {L".img", 1}, {L".vhd", 2}, {L".vhdx", 3}};

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsExistingFile(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsExistingFolder(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Not every SDK names the two recall attributes.
constexpr DWORD kRecallOnOpen = 0x00040000;        // FILE_ATTRIBUTE_RECALL_ON_OPEN
constexpr DWORD kRecallOnDataAccess = 0x00400000;  // FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS

// The attributes of the file whose content may decide, plus the bits the
// test hook QB_ZIP_DROPTEST_ATTRS adds (hexadecimal), so that tests can give
// a file attributes only a cloud or storage driver sets.
DWORD SniffCandidateAttributes(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return attributes;
  std::wstring added = TestHookSetting(L"QB_ZIP_DROPTEST_ATTRS");
  // The bits are only added, never removed. The text "400000", for example, sets
  // kRecallOnDataAccess, and ContentIsLocal then answers false.
  if (!added.empty()) attributes |= static_cast<DWORD>(std::wcstoul(added.c_str(), nullptr, 16));
  return attributes;
}

// Files and folders both count, since either one blocks the name. A path that cannot be queried
// counts as free.
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Without this, the parent of "C:\a\b\" would come out as "C:\a\b" instead of "C:\a".
std::wstring WithoutTrailingSeparators(std::wstring path) {
  while (!path.empty() && IsSeparator(path.back())) path.pop_back();
  return path;
}

// The text before the last separator, empty when there is none.
std::wstring TextBeforeLastSeparator(const std::wstring& path) {
  std::size_t cut = path.find_last_of(L"\\/");
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

bool IsDiskImage(const std::wstring& path) {
  for (const DiskImageExtension& image : kDiskImageExtensions)
    if (EndsWithNoCase(path, image.extension)) return image.kind != 0;
  return false;
}

// The name without the compound extension that ends it; `strictly` asks for
// a name longer than the extension.
bool CutCompoundExtension(const std::wstring& name, bool strictly, std::wstring& stem) {
  // The first entry that fits wins, and `stem` is written only then, so a caller's preset value
  // survives a miss.
  for (const wchar_t* extension : kCompoundExtensions) {
    std::size_t length = std::wcslen(extension);
    if (name.size() < length || (strictly && name.size() == length)) continue;
    if (!EndsWithNoCase(name, extension)) continue;
    stem = name.substr(0, name.size() - length);
    return true;
  }
  return false;
}

}  // namespace

bool EndsWithNoCase(const std::wstring& text, const wchar_t* suffix) {
  std::size_t length = std::wcslen(suffix);
  if (text.size() < length) return false;
  if (length == 0) return true;
  // The ordinal comparison ignores case without depending on the user's language settings.
  return CompareStringOrdinal(text.c_str() + (text.size() - length), static_cast<int>(length), suffix,
                              static_cast<int>(length), TRUE) == CSTR_EQUAL;
}

bool EqualNoCase(const wchar_t* a, const wchar_t* b) {
  return CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL;
}

bool EqualNoCase(const char* a, const char* b) {
  // Folds only A to Z, so bytes outside ASCII must match exactly.
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (; *a != '\0' && *b != '\0'; ++a, ++b)
    if (fold(*a) != fold(*b)) return false;
  // True only if both texts ended together: "ab" and "abc" leave the loop with a null against 'c'.
  return *a == *b;
}

bool HasArchiveExtension(const std::wstring& path) { return qbzip::IsArchiveName(path); }

bool ContentIsLocal(unsigned long attributes) {
  // One of these bits is enough to say no, because reading such a file may make its storage
  // provider fetch the content first.
  return (attributes & (FILE_ATTRIBUTE_OFFLINE | kRecallOnOpen | kRecallOnDataAccess)) == 0;
}

bool ClassifySelection(Selection& selection, ContentAccess access) {
  // Starts as true for any selection with paths and is withdrawn at the first item that is not an
  // existing file with an archive name.
  selection.allArchives = !selection.paths.empty();
  for (const std::wstring& path : selection.paths) {
    if (!HasArchiveExtension(path) || !IsExistingFile(path)) {
      selection.allArchives = false;
      break;
    }
  }
  selection.sniffedArchive = false;
  selection.content = ContentState::Unneeded;
  // Content is considered only for a single item whose name does not already say archive. A folder
  // named "x.zip" therefore ends up neither as an archive nor sniffed.
  if (!selection.allArchives && selection.paths.size() == 1 && !HasArchiveExtension(selection.paths[0])) {
    const std::wstring& path = selection.paths[0];
    DWORD attributes = SniffCandidateAttributes(path);
    bool file = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    if (file && ContentIsLocal(attributes)) {
      if (access == ContentAccess::Read) {
        selection.sniffedArchive = qbzip::SniffArchive(path) != 0;
        selection.content = ContentState::Read;
      } else {
        // Records that the content could have decided but was not read, so sniffedArchive being
        // false is not a final answer here.
        selection.content = ContentState::Unread;
      }
    }
  }
  return !selection.paths.empty();
}

std::vector<MenuItem> BuildMenuItems(const Selection& selection) {
  std::vector<MenuItem> items;
  if (selection.paths.empty()) return items;
  const bool one = selection.paths.size() == 1;
  const bool all = selection.allArchives;

  // Independent of the archive test, so a mount entry can stand above either the extract or the
  // compress entries.
  if (one && IsDiskImage(selection.paths[0]))
    items.push_back({Translate(L"가상 드라이브에 마운트(&M)"), "qbzM", L"qbzM", L"--mount"});
  // The order of entries matters beyond looks, because QBZipMenu runs an entry by its index in
  // this list.
  if (all) {
    if (one)
      items.push_back({FormatTranslated(L"%ls 폴더에 풀기(&E)", ExtractFolderName(selection).c_str()), "qbzE", L"qbzE",
                       L"--extract-to"});
    else
      items.push_back({Translate(L"각각 파일명 폴더에 풀기(&E)"), "qbzE", L"qbzE", L"--extract-to"});
    items.push_back({Translate(L"여기에 풀기(&X)"), "qbzX", L"qbzX", L"--extract-here"});
    items.push_back({Translate(L"Quorbit Zip으로 압축 풀기(&B)"), "qbzB", L"qbzB", L"--extract-dialog"});
    // Returning here keeps the compress entries away from pure archive selections and keeps "qbzE"
    // and "qbzB" from appearing twice.
    return items;
  }
  items.push_back({FormatTranslated(L"%ls으로 압축하기(&Q)", DefaultArchiveName(selection).c_str()), "qbzQ", L"qbzQ",
                   L"--zip-here"});
  if (!one) items.push_back({Translate(L"각각 파일명/폴더명으로 압축하기(&U)"), "qbzU", L"qbzU", L"--zip-each"});
  // There is no switch for this entry; BuildCommandLine leaves a null one out.
  items.push_back({Translate(L"Quorbit Zip으로 압축하기(&L)"), "qbzL", L"qbzL", nullptr});
  // An archive known only by its content keeps the compress entries and gets two extract entries
  // after them, without "qbzX".
  if (selection.sniffedArchive) {
    items.push_back({FormatTranslated(L"%ls 폴더에 풀기(&E)", ExtractFolderName(selection).c_str()), "qbzE", L"qbzE",
                     L"--extract-to"});
    items.push_back({Translate(L"Quorbit Zip으로 압축 풀기(&B)"), "qbzB", L"qbzB", L"--extract-dialog"});
  }
  return items;
}

std::wstring ShellArchiveStem(const std::wstring& path) {
  std::wstring name = qbzip::FileNameOfPath(path);
  std::wstring stem;
  if (CutCompoundExtension(name, false, stem)) return stem;
  std::size_t longest = 0;
  for (const wchar_t* extension : kArchiveExtensions) {
    std::size_t length = std::wcslen(extension);
    // The longest match wins whatever the order of the list, and a name that consists of nothing
    // but the extension is left whole.
    if (length < name.size() && length > longest && EndsWithNoCase(name, extension)) longest = length;
  }
  return name.substr(0, name.size() - longest);
}

// For "D:\x.zip" this is "D:" without a separator, which suits ShellUniqueName because it adds one
// itself.
std::wstring ShellParentFolder(const std::wstring& path) { return TextBeforeLastSeparator(WithoutTrailingSeparators(path)); }

std::wstring ShellUniqueName(const std::wstring& folder, const std::wstring& stem, const std::wstring& extension) {
  std::wstring candidate = stem + extension;
  // Without a folder there is nothing to check against, so the plain name is returned.
  if (folder.empty() || !Exists(folder + L"\\" + candidate)) return candidate;
  // If "a.zip" exists the next tries are "a (2).zip", "a (3).zip" and so on. When all of them are
  // taken, the plain name comes back although it exists.
  for (int n = 2; n <= 99999; ++n) {
    candidate = stem + L" (" + std::to_wstring(n) + L")" + extension;
    if (!Exists(folder + L"\\" + candidate)) return candidate;
  }
  return stem + extension;
}

std::wstring ExtractFolderName(const Selection& selection) {
  if (selection.paths.empty()) return {};
  const std::wstring& first = selection.paths[0];
  return ShellUniqueName(ShellParentFolder(first), ShellArchiveStem(first), L"");
}

std::wstring DefaultArchiveName(const Selection& selection) {
  if (selection.paths.empty()) return {};
  if (selection.paths.size() >= 2) {
    // Several items are named after the folder that holds the first one: "D:\work\a.txt" leads to
    // "work.zip". With no folder name, a translated word takes its place.
    std::wstring parent = TextBeforeLastSeparator(WithoutTrailingSeparators(selection.paths[0]));
    std::size_t cut = parent.find_last_of(L"\\/");
    std::wstring folderName = cut == std::wstring::npos ? parent : parent.substr(cut + 1);
    std::wstring stem = folderName.empty() ? std::wstring(Translate(L"압축")) : folderName;
    return ShellUniqueName(parent, stem, L".zip");
  }
  const std::wstring& path = selection.paths[0];
  std::wstring name = qbzip::FileNameOfPath(path);
  std::wstring stem = name;
  // A folder keeps its full name, so "v1.2" gives "v1.2.zip". For a file, the strict cut never
  // leaves an empty stem.
  if (!IsExistingFolder(path) && !CutCompoundExtension(name, true, stem)) {
    std::size_t dot = name.find_last_of(L'.');
    // The search from position 1 asks for a dot after the first character: "notes.txt" becomes
    // "notes", while ".profile" stays whole.
    if (dot != std::wstring::npos && name.find(L'.', 1) != std::wstring::npos) stem = name.substr(0, dot);
  }
  return ShellUniqueName(ShellParentFolder(path), stem, L".zip");
}

}  // namespace qbshell
