// What the entry files (entry_output_windows.cpp) and the held folders
// (held_folder_windows.cpp) share on Windows: stored times and the
// read-only mark set through the handle held, never by a path looked up
// again, and the one way a symbolic link is made.
#pragma once

#include "engine/os/entry_output.h"

#include <windows.h>

#include <string>

namespace os {

// The stored times (100 ns units since 1601, at microseconds; an unset
// access or modification time is the run's start), set only when one is
// stored.
void SetStoredTimes(HANDLE handle, const StoredMeta& meta);

// Without the owner's write bit the file or folder is marked read-only. The
// handle needs FILE_READ_ATTRIBUTES and FILE_WRITE_ATTRIBUTES.
void MarkReadOnlyUnlessWritable(HANDLE handle, const StoredMeta& meta);

// CreateSymbolicLinkW at the wide path `wide`, a link to a folder made as
// such (`to`, else the target's text decides), unprivileged where the
// system allows it.
Made CreateSymlinkAt(const std::wstring& wide, const std::string& target, LinkTo to, ErrorCode& error);

}  // namespace os
