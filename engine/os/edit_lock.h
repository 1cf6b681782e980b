// One edit of an archive at a time. Every run of the engine that replaces an
// archive it has read (delete, rename, append) takes this lock before its
// first read and keeps it until its final move is done, so a second edit
// never reads what the first is about to replace. The system drops the lock
// when its holder ends, however it ends (killed included).
//
// Natively it is flock() on the archive itself: the final rename does not
// mind the open descriptor. On Windows an open file cannot be replaced
// (MoveFileExW refuses, delete sharing or not), so the lock lies on a hidden
// file beside the archive, "<archive>.qb-lock", named from the archive's
// full long path (so a short 8.3 name, a trailing dot or space or a relative
// path of one archive all meet at one lock). The run that makes it marks it
// as this program's lock before it takes the name, and only that run has it
// deleted on close, which the system does however the run ends; a waiter
// opens only a marked lock and deletes nothing. A file or folder of any
// other kind under that name is the user's: it is left as it is, and the
// edit is refused.
//
// The holder's replacement swaps the archive (natively), and its lock goes
// when it ends (Windows): a waiter that gets the lock checks that it holds
// the file now standing at the name, and otherwise counts as still waiting.
#pragma once

#include "engine/os/os.h"

#include <cstdint>
#include <string>

namespace os {

enum class EditLockTry { Held, Busy, InTheWay, Failed };

class EditLock {
 public:
  EditLock() = default;
  EditLock(const EditLock&) = delete;
  EditLock& operator=(const EditLock&) = delete;
  ~EditLock() { Release(); }

  // One attempt, without waiting: Held once this run holds `archive`; Busy
  // while another run does (or the name has just been swapped); InTheWay
  // (Windows) when something that is no lock of this program stands under
  // the lock's name, which InTheWay() then names; Failed with `error` when
  // the archive (natively) or the lock file (Windows) cannot be opened.
  // Natively, where the file system has no locks at all, the archive counts
  // as held: no run can hold it there, and the stamp check before the
  // replacement stays the only guard, as it was.
  EditLockTry TryTake(const std::string& archive, ErrorCode& error);
  void Release();
  const std::string& InTheWay() const { return inTheWay_; }
  // The lock file beside the archive while it is held (Windows); empty
  // natively, where the archive itself is locked. An add that walks the
  // archive's own folder leaves it out: it is no file of the user's.
  const std::string& LockFile() const { return lockFile_; }

 private:
  static constexpr std::intptr_t kNoHandle = -1;
  std::intptr_t handle_ = kNoHandle;
  std::string inTheWay_;
  std::string lockFile_;
};

}  // namespace os
