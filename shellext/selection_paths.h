// Reads the file-system paths of a selection, from the CF_HDROP of a data
// object (classic menu, drop target) or from a shell item array (Windows 11
// command).
#pragma once

#include <windows.h>
#include <objidl.h>
#include <shobjidl.h>

#include <string>
#include <vector>

#include "desktop/jobs/full_path.h"

namespace qbshell {

// Every path of a selection is a full path, so that no name, such as one
// beginning with "--", can pass for a switch of the desktop program. A data
// object may hold relative names: they are made full against the current
// folder, as the system would open them; a name that cannot be made full is
// dropped.
using qbzip::IsFullPath;
std::wstring FullPathOf(const std::wstring& name);

// Fills `paths` from the data object's CF_HDROP; true when at least one
// name was read. A malformed drop list yields nothing.
bool PathsFromDataObject(IDataObject* data, std::vector<std::wstring>& paths);

// True only when every item has a file-system path (virtual items, such as
// those of a library or a virtual folder, yield nothing).
bool PathsFromShellItems(IShellItemArray* items, std::vector<std::wstring>& paths);

// Whether the data object offers CF_HDROP in global memory.
bool OffersFileDrop(IDataObject* data);

}  // namespace qbshell
