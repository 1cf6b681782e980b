// Whether a path names one place whatever the current folder and drive are:
// a drive letter with its root ("C:\", "c:/"), or two leading separators in
// any mix of slashes (UNC "\\server\share", device paths "\\?\C:\", and the
// "//" and "\/" forms Explorer may hand over). "C:x", "\x" and "x" depend on
// the current drive or folder.
#pragma once

#include <string>

namespace qbzip {

bool IsFullPath(const std::wstring& path);

}  // namespace qbzip
