// Whether and how urgently to update, and the loop-guard record that stops
// the updater from starting the same installer again and again when an
// install does not take.
#pragma once

#include <cstdint>
#include <string>

#include "desktop/integration/update_manifest.h"

namespace qbzip {

// The last run of attempts, kept in upd-attempt.txt. Empty: no attempt.
struct UpdateAttempt {
  std::string sha256;  // installer attempted
  std::string target;  // version it aimed at
  std::int64_t firstTime = 0;  // seconds since 1970 of the run's first attempt
  std::int32_t count = 0;      // attempts in that run
};

enum UpdateDecision : int {
  kNoUpdate = 0,
  kUpdateOffered = 1,
  kUpdateRequired = 2,  // the running version is below min_supported
  kUpdateLoopGuard = 3,  // tried twice within a day and still not there
};

int DecideUpdate(const UpdateEntry& entry, const std::string& currentVersion, bool mac,
                 const UpdateAttempt& attempt, std::int64_t now);
// The record to store before the installer starts.
UpdateAttempt BuildUpdateAttempt(const UpdateAttempt& previous, const UpdateEntry& entry,
                                 std::int64_t now);
// One record line; on false the record is empty.
bool ParseUpdateAttempt(const std::string& text, UpdateAttempt& attempt);
// "v1" TAB sha256 TAB target TAB firstTime TAB count LF.
std::string FormatUpdateAttempt(const UpdateAttempt& attempt);

}  // namespace qbzip
