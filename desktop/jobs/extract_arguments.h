// The engine runs of an extraction as data: which runs a conflict plan
// needs, each run's "extract" argument vectors (split where the --only list
// would not fit on one command line), and the folder an archive is
// extracted next to.
#pragma once

#include <string>
#include <vector>

#include "desktop/jobs/conflict_plan.h"

namespace qbzip {

// One engine run of a plan: the --only names (empty: every entry) and
// whether existing files are replaced.
struct ExtractRunSpec {
  std::vector<std::wstring> only;
  bool overwrite = false;
};

// The runs of a plan over the caller's entries (empty: all): "plain" and
// "overwriteAll" one run over the entries, "mixed" the rest run and then the
// overwrite run, each only when its list is not empty; none when cancelled.
std::vector<ExtractRunSpec> RunsOfPlan(const ConflictPlan& plan, const std::vector<std::wstring>& entries);

// A strip root the engine takes: not empty, no separator or ":", not "." or
// "..". Any other root is treated as no root at all.
bool IsUsableStripRoot(const std::wstring& stripRoot);

// "extract --in <archive> --dest <destination>", then "--password",
// "--strip-root" (when usable), "--overwrite" and one "--only" per name.
std::vector<std::wstring> ExtractArguments(const std::wstring& archive, const std::wstring& destination,
                                           const std::vector<std::wstring>& only, const std::wstring& stripRoot,
                                           bool overwrite, const std::wstring& password);

// ExtractArguments for consecutive parts of `only`, each fitting on one
// command line of `enginePath`; one vector when it fits whole.
std::vector<std::vector<std::wstring>> ExtractArgumentRuns(const std::wstring& enginePath,
                                                           const std::wstring& archive,
                                                           const std::wstring& destination,
                                                           const std::vector<std::wstring>& only,
                                                           const std::wstring& stripRoot, bool overwrite,
                                                           const std::wstring& password);

// The folder that holds `path` (trailing separators ignored): "." without a
// separator; a drive root written with its backslash ("C:\" for C:\a.zip),
// since a bare "C:" means that drive's current folder.
std::wstring ParentFolderOf(const std::wstring& path);

}  // namespace qbzip
