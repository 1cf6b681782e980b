// The running program's own full path, read whole however long it is (a cut
// path would name another file). Empty when the system cannot say.
#pragma once

#include <string>

namespace qbzip {

std::wstring OwnProgramPath();

// The folder of a path: everything before its last "\" or "/"; "." when it
// has neither.
std::wstring FolderOfPath(const std::wstring& path);

}  // namespace qbzip
