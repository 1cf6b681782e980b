// How the native build gives a file of the run its stored permissions and
// times, shared by the entry output and the held folders.
#pragma once

#include "engine/os/stored_meta.h"

#include <sys/stat.h>
#include <time.h>

namespace os {

// Access and modification times as futimens takes them; false when the
// entry stores neither (the system's own times then stay).
bool StoredTimesOf(const StoredMeta& meta, struct timespec (&times)[2]);
// The stored bits less the set-id bits the file may not carry.
mode_t StoredModeFor(int fd, const StoredMeta& meta);
// Both through an open descriptor.
void ApplyStoredMetaToHandle(int fd, const StoredMeta& meta);

}  // namespace os
