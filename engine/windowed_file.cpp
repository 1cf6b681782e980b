/*
 * Serves reads from one cached window of 64 KiB, refilled from the requested offset on a miss and
 * kept between calls.
 */
#include "engine/windowed_file.h"

#include "engine/zip_central_directory.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr std::size_t kWindow = 64 * 1024;
}  // namespace

std::size_t WindowedFile::ReadAt(std::uint64_t offset, void* out, std::size_t count) {
  char* to = static_cast<char*>(out);
  std::size_t have = 0;
  while (have < count && offset < size_) {
    // An empty window misses here; the subtraction runs only once the offset is at or past
    // window_at_, so it cannot wrap.
    if (offset < window_at_ || offset - window_at_ >= window_.size()) {
      // What fills a window by itself is read straight into place.
      if (count - have >= kWindow) return have + ::ReadAt(&file_, offset, to + have, count - have);
      window_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, size_ - offset)));
      window_at_ = offset;
      // A short read clears the window, so the next call reads again instead of serving bytes that
      // never arrived.
      if (::ReadAt(&file_, offset, window_.data(), window_.size()) != window_.size()) {
        window_.clear();
        return have;
      }
    }
    const std::size_t from = static_cast<std::size_t>(offset - window_at_);
    const std::size_t n = std::min(count - have, window_.size() - from);
    std::memcpy(to + have, window_.data() + from, n);
    have += n;
    offset += n;
  }
  return have;
}
