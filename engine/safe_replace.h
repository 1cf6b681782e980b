// Putting a finished temporary archive in the place of the archive it
// replaces, so that the target's name always holds a complete archive.
#pragma once

#include <string>

// The backup name used for `target` by this process.
std::string BackupNameOf(const std::string& target);

// Replaces `target` with `temporary`. True when the temporary now has the
// target's name; false with `message` set, the original archive still at the
// target's name (or, only when even that fails, under the backup name that the
// message gives).
bool SafeReplace(const std::string& temporary, const std::string& target, std::string& message);
