#include "engine/os/edit_lock.h"

#include "engine/os/file_identity.h"

#include <windows.h>

namespace os {

EditLockTry EditLock::TryTake(const std::string& archive, ErrorCode& error) {
  Release();
  // As natively, where the archive itself is what is locked: an archive that
  // is not there is not edited. Looked at without opening it: a handle of a
  // waiter's, however brief, would make the holder's replacement fail.
  if (GetFileAttributesW(WidePath(archive).c_str()) == INVALID_FILE_ATTRIBUTES) {
    error = GetLastError();
    return EditLockTry::Failed;
  }
  const std::string lockName = archive + ".qb-lock";
  const std::wstring wideLock = WidePath(lockName);
  // Every run opens it sharing everything, so a holder's deletion on close
  // is never refused by a waiter's handle.
  HANDLE opened = CreateFileW(wideLock.c_str(), GENERIC_READ | DELETE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // A lock file whose last holder just closed it is on its way out and
    // refuses every open until it is gone.
    if ((code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION) &&
        GetFileAttributesW(wideLock.c_str()) != INVALID_FILE_ATTRIBUTES)
      return EditLockTry::Busy;
    error = code;
    return EditLockTry::Failed;
  }
  handle_ = reinterpret_cast<std::intptr_t>(opened);
  OVERLAPPED first{};
  if (!LockFileEx(opened, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &first)) {
    const DWORD code = GetLastError();
    Release();
    if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return EditLockTry::Busy;
    error = code;
    return EditLockTry::Failed;
  }
  FileIdentity held, named;
  if (!IdentityOfHandle(handle_, held) || !IdentityOfPath(lockName, named) || !(held == named)) {
    Release();
    return EditLockTry::Busy;
  }
  return EditLockTry::Held;
}

void EditLock::Release() {
  if (handle_ != kNoHandle) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = kNoHandle;
}

}  // namespace os
