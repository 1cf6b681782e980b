// Name collisions of an extraction, apart from the disk and the user: the
// records that pass between the scan, the question and the extract jobs,
// and the planner that turns the answers into engine runs.
//
// The engine decides what a collision means on disk: without --overwrite it
// writes a colliding file under a free numbered name, with --overwrite it
// replaces the file. So "rename" needs nothing but a run without
// --overwrite, "skip" leaves the entry out, and "overwrite" puts it into a
// run with --overwrite.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qbzip {

// An existing file that an entry would land on.
struct ConflictHit {
  std::wstring name;      // the target name that collides, as handed to the scan
  std::int64_t size = 0;  // the existing file's size in bytes
  double mtime = 0;       // its last-write time, milliseconds since 1970 UTC
};

// The decision for one collision.
struct ConflictAnswer {
  bool cancel = false;     // stop: extract nothing
  std::wstring action;     // "overwrite", "skip" or "rename"
  bool applyToAll = false; // the same for every remaining collision of the plan
};

// What the extract jobs carry out.
//   "plain":        one run without --overwrite over the caller's entries
//   "overwriteAll": the same run with --overwrite
//   "mixed":        a run without --overwrite over restList (when not empty),
//                   then a run with --overwrite over overwriteList (when not
//                   empty); each name is one --only
// A cancelled plan extracts nothing.
struct ConflictPlan {
  bool cancel = false;
  std::wstring policy;  // empty when cancelled
  std::vector<std::wstring> restList;
  std::vector<std::wstring> overwriteList;
  // Collisions answered "skip": their archive entries were not extracted.
  std::vector<std::wstring> skipped;
};

// Takes target names, returns the hits among them in their order.
using ConflictScan = std::function<std::vector<ConflictHit>(const std::vector<std::wstring>& targets)>;
// Takes a hit and the number of collisions still to answer, this one included.
using ConflictAnswerSource = std::function<ConflictAnswer(const ConflictHit& hit, std::int32_t remaining)>;

// An entry's path below the destination once the engine has dropped the
// strip root's level; empty for the strip-root folder itself.
std::wstring TargetNameOf(const std::wstring& entry, const std::wstring& stripRoot);

// Scans the entries' targets, asks about every hit (until an answer applies
// to all) and plans the runs.
ConflictPlan PlanConflicts(const std::vector<std::wstring>& entries, const std::wstring& stripRoot,
                           const ConflictScan& scan, const ConflictAnswerSource& answer);

}  // namespace qbzip
