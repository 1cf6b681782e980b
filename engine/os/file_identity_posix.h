// The native identity call itself, which the held folders also use for a
// name relative to the folder they hold.
#pragma once

#include "engine/os/file_identity.h"

namespace os {

// One statx for the numbers and the birth time: `path` relative to `fd`
// (the descriptor itself when empty, with AT_EMPTY_PATH in `flags`).
bool IdentityAt(int fd, const char* path, int flags, FileIdentity& identity);

}  // namespace os
