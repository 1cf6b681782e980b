// Compressing without the new-archive dialog: the --zip-here and --zip-each
// switches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qbzip {

// One ZIP of all paths beside the first of them. 0 when it was made (its
// warnings shown), 1 otherwise; messages go through ReportMessage.
std::int32_t ZipHere(const std::vector<std::wstring>& paths);

// One ZIP per path beside it, under one progress window, with a summary at
// the end. 1 when cancelled or any path failed, else 0.
std::int32_t ZipEach(const std::vector<std::wstring>& paths, std::uint64_t missingCount);

}  // namespace qbzip
