/*
 * Compares versions and the record of earlier attempts to decide whether an update is offered,
 * required or held back. BuildUpdateAttempt extends that record, FormatUpdateAttempt turns it into
 * a line and ParseUpdateAttempt reads it back for the next decision. The caller supplies the time
 * and does the storing.
 */
#include "desktop/integration/update_decision.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace qbzip {

namespace {

constexpr std::int64_t kGuardWindowSeconds = 86400;
constexpr long kMaxAttemptCount = 1000;

// -1, 0, 1 over parsed parts.
int CompareParts(const std::int32_t a[3], const std::int32_t b[3]) {
  for (int i = 0; i < 3; ++i) {
    if (a[i] < b[i]) return -1;
    if (a[i] > b[i]) return 1;
  }
  return 0;
}

// The attempt belongs to this entry's installer or version and its run of
// attempts began within the last day.
bool IsRecentAttemptFor(const UpdateAttempt& attempt, const UpdateEntry& entry, std::int64_t now) {
  // A record without a start time, or one that lies ahead because the clock was set back, is not
  // recent. An age of exactly 86400 seconds still is.
  if (attempt.firstTime <= 0 || now < attempt.firstTime) return false;
  if (now - attempt.firstTime > kGuardWindowSeconds) return false;
  // Empty fields are excluded so that two missing values do not count as a match.
  return (!attempt.sha256.empty() && attempt.sha256 == entry.sha256) ||
         (!attempt.target.empty() && attempt.target == entry.latest);
}

// The whole field as a decimal integer, the standard conversion's way
// (leading white space and a sign accepted); false on junk or overflow.
bool ParseWholeInteger(const std::string& field, long long& value) {
  if (field.empty()) return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtoll(field.c_str(), &end, 10);
  if (errno == ERANGE || end == field.c_str()) return false;
  // Comparing the length as well rejects a field with an embedded NUL, where strtoll stops as if
  // the text had ended.
  return *end == '\0' && static_cast<std::size_t>(end - field.c_str()) == field.size();
}

}  // namespace

int DecideUpdate(const UpdateEntry& entry, const std::string& currentVersion, bool mac,
                 const UpdateAttempt& attempt, std::int64_t now) {
  std::int32_t current[3];
  std::int32_t latest[3];
  if (!ParseVersion(currentVersion, mac, current) || !ParseVersion(entry.latest, mac, latest))
    return kNoUpdate;
  if (CompareParts(current, latest) >= 0) return kNoUpdate;

  if (attempt.count > 0 && IsRecentAttemptFor(attempt, entry, now)) {
    std::int32_t target[3];
    // An unreadable target counts as not reached. After one recent attempt the update is still
    // offered; from the second on the guard answers, even if the version is below the supported
    // minimum.
    const bool stillBelow =
        !ParseVersion(attempt.target, mac, target) || CompareParts(current, target) < 0;
    if (stillBelow && attempt.count >= 2) return kUpdateLoopGuard;
  }

  std::int32_t minimum[3];
  // An unreadable minimum makes the update optional, not required.
  if (!ParseVersion(entry.min_supported, mac, minimum)) return kUpdateOffered;
  return CompareParts(current, minimum) < 0 ? kUpdateRequired : kUpdateOffered;
}

UpdateAttempt BuildUpdateAttempt(const UpdateAttempt& previous, const UpdateEntry& entry,
                                 std::int64_t now) {
  UpdateAttempt next{entry.sha256, entry.latest, now, 1};
  // Keeps the first attempt's time, so the day runs from the start of the run and is not extended
  // by each retry. Any other record starts again at 1.
  if (IsRecentAttemptFor(previous, entry, now)) {
    next.firstTime = previous.firstTime;
    next.count = previous.count + 1;
  }
  return next;
}

bool ParseUpdateAttempt(const std::string& text, UpdateAttempt& attempt) {
  // Cleared first and filled only after the last check, so a rejected line leaves no partial
  // record.
  attempt = UpdateAttempt{};
  const std::string line = text.substr(0, text.find('\n'));
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    if (tab == std::string::npos) {
      fields.push_back(line.substr(start));
      break;
    }
    fields.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  // Empty fields are kept by the split, so a valid line has exactly four tabs even when the hash
  // is missing.
  if (fields.size() != 5 || fields[0] != "v1") return false;
  if (!fields[1].empty() && !IsLowerHex64(fields[1])) return false;
  long long firstTime = 0;
  long long count = 0;
  if (!ParseWholeInteger(fields[3], firstTime) || !ParseWholeInteger(fields[4], count)) return false;
  // The upper bound also makes the narrowing to 32 bits below lossless.
  if (count < 0 || count > kMaxAttemptCount) return false;
  attempt.sha256 = fields[1];
  attempt.target = fields[2];
  attempt.firstTime = firstTime;
  attempt.count = static_cast<std::int32_t>(count);
  return true;
}

std::string FormatUpdateAttempt(const UpdateAttempt& attempt) {
  return "v1\t" + attempt.sha256 + "\t" + attempt.target + "\t" +
         std::to_string(attempt.firstTime) + "\t" + std::to_string(attempt.count) + "\n";
}

}  // namespace qbzip
