// State shared by every object of the loaded library: its own module handle,
// the count of live COM objects that decides whether Windows may unload it,
// and the two locks behind which the menu bitmap and the Windows 11
// selection snapshot are cached.
#pragma once

#include <windows.h>

namespace qbshell {

// The library's own handle, stored at process attach (null in a program that
// links the code statically, such as the logic tests).
HINSTANCE ModuleHandle();
void SetModuleHandle(HINSTANCE module);

// Live COM objects of every class (factories included) plus outstanding
// LockServer(TRUE) calls.
void CountObjectCreated();
void CountObjectDestroyed();
LONG LiveObjectCount();

// A critical section that exists only between Initialise and Delete, so the
// code that uses it can tell whether it may enter (DllMain creates both locks
// at process attach and deletes them at detach).
class ModuleLock {
 public:
  void Initialise();
  void Delete();
  bool Initialised() const { return initialised_; }

 private:
  friend class ModuleLockHeld;
  CRITICAL_SECTION section_{};
  bool initialised_ = false;
};

// Holds a ModuleLock for one scope, so no exception or early return leaves it
// entered inside Explorer. The lock must be initialised.
class ModuleLockHeld {
 public:
  explicit ModuleLockHeld(ModuleLock& lock) : lock_(lock) { EnterCriticalSection(&lock_.section_); }
  ~ModuleLockHeld() { LeaveCriticalSection(&lock_.section_); }
  ModuleLockHeld(const ModuleLockHeld&) = delete;
  ModuleLockHeld& operator=(const ModuleLockHeld&) = delete;

 private:
  ModuleLock& lock_;
};

ModuleLock& BitmapLock();    // guards the cached menu bitmap and its key
ModuleLock& SnapshotLock();  // guards the cached Windows 11 selection snapshot

}  // namespace qbshell
