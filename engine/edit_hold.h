// An edit's hold on the archive it reads and replaces (os::EditLock), taken
// before the first read: while another run holds the archive, the edit waits
// a short while and then gives up without having written anything.
#pragma once

#include "engine/os/edit_lock.h"

#include <string>

// Takes `lock` for `archive`, waiting up to a few seconds for another run
// that holds it. False with `message` set: `busyText` when the wait ran out,
// else why the archive could not be held (at once when a file or folder of
// the user's stands under the lock's name).
bool HoldForEdit(const std::string& archive, os::EditLock& lock, const std::string& busyText, std::string& message);
