// The extract switches of quorbit-zip: "--extract-here", "--extract-to" and
// "--extract-smart" run one job per archive among the paths;
// "--extract-dialog" asks for the destination once and extracts every
// archive there. No main window: only message boxes, prompts, the conflict
// question and progress windows. The result becomes the exit code: 0 when
// every archive was extracted, else the code of the last one that failed, 1
// when no path is an archive or the dialog was cancelled.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qbzip {

using ArchiveJob = std::function<std::int32_t(const std::wstring& archive)>;

// Runs `job` on every path that is an archive (IsArchive: by its name, or
// else by its content), with " (k/n)" in the progress
// titles when there are several.
std::int32_t ExtractVerbDriver(const std::vector<std::wstring>& paths, const ArchiveJob& job);

std::int32_t ExtractHereCallback(const std::wstring& archive);
std::int32_t ExtractToCallback(const std::wstring& archive);
// Beside the archive when it has one top-level folder, else into a new
// folder named after it.
std::int32_t ExtractSmartCallback(const std::wstring& archive);

std::int32_t ExtractDialogVerb(const std::vector<std::wstring>& paths);

}  // namespace qbzip
