// TODO: temporary until the desktop's archive recognition lands in
// desktop/jobs; then include its header and delete this file.
#pragma once

#include <string>

namespace qbzip {
int SniffArchive(const std::wstring& path);
std::wstring FileNameOfPath(const std::wstring& path);
}  // namespace qbzip
