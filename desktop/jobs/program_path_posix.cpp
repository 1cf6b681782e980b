/*
 * Finds the program's path by reading the /proc/self/exe link into a buffer that doubles from 520
 * up to 33280 bytes.
 */
#include "desktop/jobs/program_path.h"

#include "catalogue/translator.h"

#include <unistd.h>

#include <vector>

namespace qbzip {

std::wstring OwnProgramPath() {
  for (std::size_t size = 520; size < 65538; size *= 2) {
    std::vector<char> buffer(size);
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0) return {};
    // readlink cuts silently, so a full buffer may hold only part.
    if (static_cast<std::size_t>(length) < buffer.size())
      return Utf8ToUtf16(std::string(buffer.data(), static_cast<std::size_t>(length)).c_str());
  }
  return {};
}

}  // namespace qbzip
