#include "engine/rollback.h"

#include "engine/os/os.h"

#include <atomic>
#include <cstring>

std::string SavedZoneIdentifier;

namespace {

// The registrations live in fixed storage, never in heap strings: the
// interrupt routine reads them from a signal handler (natively) or from the
// console handler's thread (Windows) while the main thread may be anywhere.
// Changes happen under an os::InterruptGuard, so the routine never sees a
// half-written path. The largest Windows path (32767 UTF-16 units) fits in
// three bytes per unit.
constexpr std::size_t kSlotBytes = 3 * 32768 + 4;

struct PathSlot {
  char text[kSlotBytes];
  std::atomic<bool> set;
};

PathSlot g_temp;
PathSlot g_backup;
PathSlot g_backupTarget;

bool Store(PathSlot& slot, const std::string& path) {
  if (path.size() >= kSlotBytes || path.find('\0') != std::string::npos) return false;
  std::memcpy(slot.text, path.c_str(), path.size() + 1);
  slot.set.store(true);
  return true;
}

std::string Read(const PathSlot& slot) {
  os::InterruptGuard guard;
  return slot.set.load() ? std::string(slot.text) : std::string();
}

// Handler-safe: touches only the slots and the rollback calls of the OS
// layer, allocates nothing.
void RollbackRegistrations() {
  if (g_backup.set.load() && g_backupTarget.set.load()) {
    if (os::TargetMissingForRollback(g_backupTarget.text)) {
      os::MoveForRollback(g_backup.text, g_backupTarget.text);
    } else {
      os::RemoveForRollback(g_backup.text);
    }
  }
  g_backup.set.store(false);
  g_backupTarget.set.store(false);
  if (g_temp.set.load()) os::RemoveForRollback(g_temp.text);
  g_temp.set.store(false);
}

}  // namespace

bool RegisterPendingTemp(const std::string& path) {
  os::InterruptGuard guard;
  g_temp.set.store(false);
  return Store(g_temp, path);
}

void ClearPendingTemp() {
  os::InterruptGuard guard;
  g_temp.set.store(false);
}

std::string PendingTempPath() { return Read(g_temp); }

bool RegisterPendingBackup(const std::string& backup, const std::string& target) {
  os::InterruptGuard guard;
  g_backup.set.store(false);
  g_backupTarget.set.store(false);
  if (!Store(g_backupTarget, target)) return false;
  if (!Store(g_backup, backup)) {
    g_backupTarget.set.store(false);
    return false;
  }
  return true;
}

void ClearPendingBackup() {
  os::InterruptGuard guard;
  g_backup.set.store(false);
  g_backupTarget.set.store(false);
}

std::string PendingBackupPath() { return Read(g_backup); }

std::string PendingBackupTarget() { return Read(g_backupTarget); }

void EmergencyRollback() {
  os::InterruptGuard guard;
  RollbackRegistrations();
}

void OnSignal() {
  // On Windows this runs on the console handler's thread: wait until the
  // main thread is outside any registration change, and keep it out.
  os::LockOutGuards();
  RollbackRegistrations();
  os::EndProcessNow(130);
}
