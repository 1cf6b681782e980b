/*
 * Sizes, and on request empties, the temporary copy folders through the calls in TempCopyFiles.
 * CleanTempCopiesIn picks folders by prefix and name, then TempFolderTotal walks each one depth
 * first, with the same walk for counting and for deleting. Totals come from the listed sizes,
 * whether or not a delete succeeds.
 */
#include "desktop/jobs/temp_copies.h"

namespace qbzip {
namespace {

wchar_t LowerAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

// The caller must make sure that `at + part.size()` lies within `text`.
bool EqualsFolded(const std::wstring& text, std::size_t at, const std::wstring& part) {
  for (std::size_t k = 0; k < part.size(); ++k) {
    if (LowerAscii(text[at + k]) != LowerAscii(part[k])) return false;
  }
  return true;
}

bool IsDotName(const std::wstring& name) { return name == L"." || name == L".."; }

// A link goes as a link: the folder link as a folder, anything else as a file.
void RemoveLink(const std::wstring& path, const TempCopyEntry& entry, const TempCopyFiles& files) {
  if (entry.directory) {
    files.removeDirectory(path);
  } else {
    files.deleteFile(path);
  }
}

}  // namespace

bool IsTempCopyName(const std::wstring& name, const std::wstring& prefix) {
  static const std::wstring suffix = L".tmp";
  // Keeps prefix and suffix from overlapping and the subtraction below from wrapping: for "qbd" a
  // name needs 3 + 4 = 7 units, so "qbd.tmp" just fits.
  if (name.size() < prefix.size() + suffix.size()) return false;
  return EqualsFolded(name, 0, prefix) && EqualsFolded(name, name.size() - suffix.size(), suffix);
}

std::uint64_t TempFolderTotal(const std::wstring& path, bool remove, const TempCopyFiles& files) {
  std::uint64_t total = 0;
  for (const TempCopyEntry& entry : files.list(path + L"\\*")) {
    if (IsDotName(entry.name)) continue;
    const std::wstring child = path + L"\\" + entry.name;
    // Tested before `directory`, since a junction carries both flags and would otherwise be walked
    // into.
    if (entry.link) {
      if (remove) RemoveLink(child, entry, files);
    } else if (entry.directory) {
      total += TempFolderTotal(child, remove, files);
      // Comes after the recursion because only an empty folder can be removed.
      if (remove) files.removeDirectory(child);
    } else {
      total += entry.size;
      if (remove) files.deleteFile(child);
    }
  }
  return total;
}

std::uint64_t CleanTempCopiesIn(const std::wstring& folder, bool remove, std::uint32_t* folderCount,
                                const TempCopyFiles& files) {
  if (folder.empty()) return 0;
  if (folderCount != nullptr) *folderCount = 0;
  std::uint64_t total = 0;
  for (const wchar_t* prefix : {L"qbd", L"qbv"}) {
    for (const TempCopyEntry& entry : files.list(folder + L"\\" + prefix + L"*.tmp")) {
      if (!entry.directory || !IsTempCopyName(entry.name, prefix)) continue;
      const std::wstring path = folder + L"\\" + entry.name;
      // A link counts as a folder here although it adds no bytes.
      if (folderCount != nullptr) ++*folderCount;
      if (entry.link) {
        if (remove) RemoveLink(path, entry, files);
        continue;
      }
      total += TempFolderTotal(path, remove, files);
      if (remove) files.removeDirectory(path);
    }
  }
  return total;
}

}  // namespace qbzip
