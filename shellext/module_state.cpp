/*
 * Keeps the library's shared state in file-local globals behind small functions; the object count
 * changes through interlocked operations, so threads may create and destroy objects at the same
 * time.
 */
#include "shellext/module_state.h"

namespace qbshell {
namespace {

HINSTANCE g_module = nullptr;
LONG g_liveObjects = 0;
ModuleLock g_bitmapLock;
ModuleLock g_snapshotLock;

}  // namespace

HINSTANCE ModuleHandle() { return g_module; }
void SetModuleHandle(HINSTANCE module) { g_module = module; }

void CountObjectCreated() { InterlockedIncrement(&g_liveObjects); }
void CountObjectDestroyed() { InterlockedDecrement(&g_liveObjects); }
// Exchanging 0 for 0 changes nothing and serves as an atomic read.
LONG LiveObjectCount() { return InterlockedCompareExchange(&g_liveObjects, 0, 0); }

void ModuleLock::Initialise() {
  InitializeCriticalSection(&section_);
  initialised_ = true;
}

void ModuleLock::Delete() {
  if (!initialised_) return;
  initialised_ = false;
  DeleteCriticalSection(&section_);
}

ModuleLock& BitmapLock() { return g_bitmapLock; }
ModuleLock& SnapshotLock() { return g_snapshotLock; }

}  // namespace qbshell
