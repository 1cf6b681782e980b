// The name the engine gives an entry's file on disk: the engine's own rule
// (engine/entry_names.h, DiskEntryName), so the desktop always expects the
// file the engine writes, whatever that rule becomes. Drag-out, the extract
// jobs and the window's commands ask here, never guess.
#pragma once

#include <string>

namespace qbzip {

// One entry path ("/" or "\" separated, or a single component) as the engine
// writes it on this platform: in the Windows build a device name gets "_"
// after its device part (aux.c becomes aux_.c), `: * ? " < > |` and control
// characters become "_", trailing dots and spaces become "_"; "." and ".."
// are left as they are. Elsewhere the path is unchanged.
std::wstring EngineDiskName(const std::wstring& entryPath);

}  // namespace qbzip
