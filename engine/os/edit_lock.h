// One edit of an archive at a time. Every run of the engine that replaces an
// archive it has read (delete, rename, append) takes this lock before its
// first read and keeps it until its final move is done, so a second edit
// never reads what the first is about to replace. The system drops the lock
// when its holder ends, however it ends (killed included).
//
// Natively it is flock() on the archive itself: the final rename does not
// mind the open descriptor. On Windows an open file cannot be replaced
// (MoveFileExW refuses, delete sharing or not), so the lock lies on a hidden
// file beside the archive, "<archive>.qb-lock", opened to be deleted on
// close: the system removes it when the last run holding it is gone.
//
// The holder's replacement swaps the archive (natively) and removes the
// lock file (Windows): a waiter that gets the lock checks that it holds the
// file now standing at the name, and otherwise counts as still waiting.
#pragma once

#include "engine/os/os.h"

#include <cstdint>
#include <string>

namespace os {

enum class EditLockTry { Held, Busy, Failed };

class EditLock {
 public:
  EditLock() = default;
  EditLock(const EditLock&) = delete;
  EditLock& operator=(const EditLock&) = delete;
  ~EditLock() { Release(); }

  // One attempt, without waiting: Held once this run holds `archive`; Busy
  // while another run does (or the name has just been swapped); Failed with
  // `error` when the archive (natively) or the lock file (Windows) cannot
  // be opened. Natively, where the file system has no locks at all, the
  // archive counts as held: no run can hold it there, and the stamp check
  // before the replacement stays the only guard, as it was.
  EditLockTry TryTake(const std::string& archive, ErrorCode& error);
  void Release();

 private:
  static constexpr std::intptr_t kNoHandle = -1;
  std::intptr_t handle_ = kNoHandle;
};

}  // namespace os
