/*
 * Works out how an extraction must be split into engine runs when some of its files exist already.
 * Entry names become target names, the scan callback picks the targets that collide, and the
 * answer callback decides each hit until one answer is set to cover the rest. The decisions are
 * kept under the entry names, not the target names, because the lists in the plan select entries
 * of the archive. Disk and user are reached only through the two callbacks.
 */
#include "desktop/jobs/conflict_plan.h"

#include <algorithm>
#include <map>
#include <set>

namespace qbzip {

std::wstring TargetNameOf(const std::wstring& entry, const std::wstring& stripRoot) {
  // Without a strip root the name is returned untouched, backslashes included; with one, the
  // result uses forward slashes.
  if (stripRoot.empty()) return entry;
  std::wstring name = entry;
  std::replace(name.begin(), name.end(), L'\\', L'/');
  // The slash is part of the comparison, so with strip root "docs" the entry "docs\a.txt" becomes
  // "a.txt", while "docs2/a.txt" keeps its full name.
  const std::wstring rootFolder = stripRoot + L"/";
  if (name == stripRoot || name == rootFolder) return std::wstring();
  if (name.size() > rootFolder.size() && name.compare(0, rootFolder.size(), rootFolder) == 0) {
    return name.substr(rootFolder.size());
  }
  return name;
}

ConflictPlan PlanConflicts(const std::vector<std::wstring>& entries, const std::wstring& stripRoot,
                           const ConflictScan& scan, const ConflictAnswerSource& answer) {
  ConflictPlan plan;

  std::vector<std::wstring> targets;
  std::map<std::wstring, std::wstring> entryOfTarget;
  for (const std::wstring& entry : entries) {
    std::wstring target = TargetNameOf(entry, stripRoot);
    if (target.empty()) continue;
    // Each target is handed to the scan once, in order of first appearance. If several entries
    // share a target, the last of them is the one a hit leads back to.
    auto [slot, first] = entryOfTarget.insert_or_assign(target, entry);
    if (first) targets.push_back(slot->first);
  }

  // An empty scan callback counts as no collisions, which gives the plain plan.
  const std::vector<ConflictHit> hits = scan ? scan(targets) : std::vector<ConflictHit>();
  if (hits.empty()) {
    plan.policy = L"plain";
    return plan;
  }

  std::set<std::wstring> skipSet;
  std::set<std::wstring> overwriteSet;
  std::vector<std::wstring> overwriteOrder;
  ConflictAnswer remembered;
  bool applyToAll = false;
  const auto count = static_cast<std::int32_t>(hits.size());
  for (std::int32_t i = 0; i < count; ++i) {
    const ConflictHit& hit = hits[static_cast<std::size_t>(i)];
    auto known = entryOfTarget.find(hit.name);
    // A hit whose name was not among the targets is treated as an entry name itself.
    const std::wstring& entry = known != entryOfTarget.end() ? known->second : hit.name;

    ConflictAnswer decision;
    if (applyToAll) {
      decision = remembered;
    } else {
      // The count includes the current hit: with five hits, the third question is told 3. With no
      // answer callback the plan is cancelled rather than a choice assumed.
      decision = answer ? answer(hit, count - i) : ConflictAnswer{true, L"", false};
      if (decision.cancel) return ConflictPlan{true, L"", {}, {}, {}};
      if (decision.applyToAll) {
        remembered = decision;
        applyToAll = true;
      }
    }

    // "rename" enters neither set, and so does any other action; such an entry falls to the run
    // without --overwrite.
    if (decision.action == L"skip") {
      if (skipSet.insert(entry).second) plan.skipped.push_back(entry);
    } else if (decision.action == L"overwrite") {
      if (overwriteSet.insert(entry).second) overwriteOrder.push_back(entry);
    }
  }

  if (skipSet.empty() && overwriteOrder.empty()) {
    plan.policy = L"plain";
    plan.skipped.clear();
  } else if (!skipSet.empty() || overwriteOrder.size() < hits.size()) {
    plan.policy = L"mixed";
    for (const std::wstring& entry : entries) {
      if (skipSet.count(entry) != 0 || overwriteSet.count(entry) != 0) continue;
      if (TargetNameOf(entry, stripRoot).empty()) continue;
      plan.restList.push_back(entry);
    }
    plan.overwriteList = overwriteOrder;
  } else {
    plan.policy = L"overwriteAll";
  }
  return plan;
}

}  // namespace qbzip
