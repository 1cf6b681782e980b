#include "desktop/jobs/program_path.h"

#include <windows.h>

#include <vector>

namespace qbzip {

std::wstring OwnProgramPath() {
  // A path that fills the whole buffer may have been cut: read again into
  // twice the room, up to the longest path the system has.
  for (std::size_t size = 520; size < 65538; size *= 2) {
    std::vector<wchar_t> buffer(size);
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) return std::wstring(buffer.data(), length);
  }
  return {};
}

}  // namespace qbzip
