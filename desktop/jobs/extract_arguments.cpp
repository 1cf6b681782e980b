/*
 * Builds what the engine is told for an extraction, as plain data and without starting a process.
 * A conflict plan becomes runs, each a name list with an overwrite flag, and those two values fit
 * the only and overwrite parameters of the argument builders. Both builders begin with the same
 * fixed part, so the vectors of a split list differ just in their --only names. An empty name list
 * stands for all entries, so a list that merely ran empty must not become a run.
 */
#include "desktop/jobs/extract_arguments.h"

#include "desktop/jobs/engine_command_split.h"

namespace qbzip {

std::vector<ExtractRunSpec> RunsOfPlan(const ConflictPlan& plan, const std::vector<std::wstring>& entries) {
  std::vector<ExtractRunSpec> runs;
  if (plan.cancel) return runs;
  if (plan.policy == L"mixed") {
    // A run without names would extract everything, so an empty list is skipped. With restList {a}
    // and overwriteList {} the result is one run, {a} without overwriting.
    if (!plan.restList.empty()) runs.push_back({plan.restList, false});
    if (!plan.overwriteList.empty()) runs.push_back({plan.overwriteList, true});
    return runs;
  }
  // Any policy text other than "mixed" ends up here, and just the exact text "overwriteAll" turns
  // replacing on.
  runs.push_back({entries, plan.policy == L"overwriteAll"});
  return runs;
}

bool IsUsableStripRoot(const std::wstring& stripRoot) {
  // Limits the root to one path component: "docs" passes, while "a/b", "C:" and ".." do not.
  return !stripRoot.empty() && stripRoot.find_first_of(L"/\\:") == std::wstring::npos && stripRoot != L"." &&
         stripRoot != L"..";
}

namespace {

std::vector<std::wstring> FixedExtractArguments(const std::wstring& archive, const std::wstring& destination,
                                                const std::wstring& stripRoot, bool overwrite,
                                                const std::wstring& password) {
  std::vector<std::wstring> args = {L"extract", L"--in", archive, L"--dest", destination};
  if (!password.empty()) {
    args.push_back(L"--password");
    args.push_back(password);
  }
  if (IsUsableStripRoot(stripRoot)) {
    args.push_back(L"--strip-root");
    args.push_back(stripRoot);
  }
  if (overwrite) args.push_back(L"--overwrite");
  return args;
}

}  // namespace

std::vector<std::wstring> ExtractArguments(const std::wstring& archive, const std::wstring& destination,
                                           const std::vector<std::wstring>& only, const std::wstring& stripRoot,
                                           bool overwrite, const std::wstring& password) {
  std::vector<std::wstring> args = FixedExtractArguments(archive, destination, stripRoot, overwrite, password);
  AppendFlagPairs(args, only);
  return args;
}

std::vector<std::vector<std::wstring>> ExtractArgumentRuns(const std::wstring& enginePath,
                                                           const std::wstring& archive,
                                                           const std::wstring& destination,
                                                           const std::vector<std::wstring>& only,
                                                           const std::wstring& stripRoot, bool overwrite,
                                                           const std::wstring& password) {
  const std::vector<std::wstring> fixed = FixedExtractArguments(archive, destination, stripRoot, overwrite, password);
  std::vector<std::vector<std::wstring>> runs;
  // The splitter also gets the engine path and the fixed arguments, since they take up room on the
  // same command line.
  for (const std::vector<std::wstring>& group : SplitOnlyRuns(enginePath, fixed, only)) {
    std::vector<std::wstring> args = fixed;
    AppendFlagPairs(args, group);
    runs.push_back(std::move(args));
  }
  return runs;
}

std::wstring ParentFolderOf(const std::wstring& path) {
  std::wstring trimmed = path;
  while (!trimmed.empty() && (trimmed.back() == L'\\' || trimmed.back() == L'/')) trimmed.pop_back();
  // For "C:\a.zip" the cut is 2 and the folder "C:", which gets its backslash below. A path made
  // of separators alone has been trimmed to nothing and gives ".".
  const std::size_t cut = trimmed.find_last_of(L"\\/");
  if (cut == std::wstring::npos) return L".";
  if (cut == 0) return trimmed.substr(0, 1);  // "\a.zip": the current drive's root
  std::wstring folder = trimmed.substr(0, cut);
  if (folder.size() == 2 && folder[1] == L':') folder += L'\\';
  return folder;
}

}  // namespace qbzip
