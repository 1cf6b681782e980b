// The running program's own full path, read whole however long it is (a cut
// path would name another file). Empty when the system cannot say.
#pragma once

#include <string>

// FolderOfPath, the folder part of such a path, is the naming rules' own.
#include "desktop/jobs/archive_naming.h"

namespace qbzip {

std::wstring OwnProgramPath();

}  // namespace qbzip
