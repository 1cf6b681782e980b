// The temporary copies the main window leaves in the user's temporary
// folder: folders "qbd…tmp" (dragged out) and "qbv…tmp" (opened from an
// archive). The settings dialog sizes and empties them.
//
// Only folders whose long name fits the prefix and ".tmp" are touched: the
// system's name search also matches 8.3 short names, so a search for
// "qbd*.tmp" finds "qb data.tmp" (QBDATA~1.TMP) and "qbd1.tmpx" too. A link
// (junction, symbolic link) is never followed: it is removed as a link and
// whatever it points to is neither counted nor touched.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qbzip {

// One name a directory search found.
struct TempCopyEntry {
  std::wstring name;  // the long name
  bool directory = false;
  bool link = false;  // a reparse point: junction, symbolic link, mount point
  std::uint64_t size = 0;
};

// The directory calls the cleaner makes. The system's own is
// SystemTempCopyFiles (Windows build); tests give their own.
struct TempCopyFiles {
  // Names a search for `pattern` ("<folder>\qbd*.tmp", "<folder>\*") finds,
  // "." and ".." included when the system gives them.
  std::function<std::vector<TempCopyEntry>(const std::wstring& pattern)> list;
  std::function<void(const std::wstring& path)> deleteFile;       // a file, or a link to a file
  std::function<void(const std::wstring& path)> removeDirectory;  // an empty folder, or a link to a folder
};

// True when `name` is `prefix`, anything, ".tmp" (letter case aside), as a
// long name must be to be one of ours.
bool IsTempCopyName(const std::wstring& name, const std::wstring& prefix);

// Bytes of every file below `path`, links not followed; with `remove`, each
// file and subfolder is deleted on the way (failures ignored: files in use stay).
std::uint64_t TempFolderTotal(const std::wstring& path, bool remove, const TempCopyFiles& files);

// The cleaner over `folder` (no trailing "\"): sizes, and with `remove`
// empties and removes, every qbd and qbv folder; `folderCount` (when given)
// becomes the number of such folders found. An empty folder name does
// nothing and leaves the counter as it is.
std::uint64_t CleanTempCopiesIn(const std::wstring& folder, bool remove, std::uint32_t* folderCount,
                                const TempCopyFiles& files);

// The user's temporary folder without trailing separators; empty when the
// system cannot say or the path is too long. (Windows build.)
std::wstring TempFolder();
// A fresh, empty folder for one temporary copy: the name GetTempFileNameW
// gives with `prefix` ("qbd", "qbv") in TempFolder(), made a folder. Empty
// when any step fails. (Windows build.)
std::wstring NewTempCopyFolder(const wchar_t* prefix);
// Removes such a folder with everything in it, links as links, when nothing
// was handed out of it (a cancelled or failed extraction, a drag that was not
// dropped): what the engine wrote there, decrypted contents included, must
// not stay behind. (Windows build.)
void RemoveTempCopyFolder(const std::wstring& folder);
// The system's directory calls. (Windows build.)
TempCopyFiles SystemTempCopyFiles();
// The cleaner over TempFolder(); deletes nothing under ProbeMode. (Windows build.)
std::uint64_t CleanTempCopies(bool remove, std::uint32_t* folderCount);

}  // namespace qbzip
