// Process-wide rollback registrations and the emergency rollback that runs
// before every error line and on an interruption.
//
// Register a path *before* the file it names is created (or, for a file
// made only where nothing stands, under the same os::InterruptGuard as its
// creation, so a name someone else holds is never registered), and clear it
// once the file has been consumed or removed: an interruption in between
// then finds the registration and undoes what exists.
#pragma once

#include <string>

// The temporary archive being written (the target's name + ".qb-tmp-<pid>",
// or the free "-<n>" behind it that TemporaryArchive took), registered once
// it is made.
// False when the path is too long to be kept for the rollback (it cannot name
// a file then either).
bool RegisterPendingTemp(const std::string& path);
void ClearPendingTemp();
std::string PendingTempPath();  // empty when nothing is registered

// A backup of `target` made while the target is being replaced. Since the
// rollback deletes a backup whose target exists, register one only where the
// target's name always holds a complete file or nothing (a replacing move
// onto it, never a write into it).
bool RegisterPendingBackup(const std::string& backup, const std::string& target);
void ClearPendingBackup();
std::string PendingBackupPath();  // empty when nothing is registered
std::string PendingBackupTarget();

// Undoes the registrations and clears them: a backup whose target is
// missing is moved back onto the target; a backup whose target exists is
// deleted (the target then holds the original or the finished new archive,
// so the backup is redundant); then the temporary is deleted. Reports
// nothing.
void EmergencyRollback();

// The interrupt routine: rollback, then end the process with 130 at once.
[[noreturn]] void OnSignal();

// The bytes of the input archive's mark of the web, read before extraction
// and applied to what is written. The rollback does not touch it.
extern std::string SavedZoneIdentifier;
