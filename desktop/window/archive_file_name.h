// The name the browser shows for an open archive (window title, the folder
// tree's root item, the password prompt): the last component of its path.
#pragma once

#include <string>

namespace qbzip {

// The text after the last "\" or "/" of the path, trailing separators left
// out ("C:\Backups\photos.zip\" is "photos.zip"); after the drive of a
// drive-relative path ("C:photos.zip"). A path with no such component (a
// drive, a UNC root "\\server\share", only separators) is shown whole, so the
// name is never empty for a non-empty path.
std::wstring ArchiveFileName(const std::wstring& path);

}  // namespace qbzip
