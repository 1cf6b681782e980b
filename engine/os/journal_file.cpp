/*
 * Appends bytes to the mapped view at used_, growing it first when they would pass capacity_, and
 * cuts back by zeroing the tail.
 */
#include "engine/os/journal_file.h"

#include <cstring>

namespace os {

std::size_t JournalFile::CapacityFor(std::size_t needed) const {
  // With no capacity yet, a need of 200000 bytes doubles 65536 twice, to 262144.
  std::size_t capacity = capacity_ == 0 ? 64 * 1024 : capacity_;
  while (capacity < needed) capacity *= 2;
  return capacity;
}

bool JournalFile::Append(const void* data, std::size_t size, ErrorCode& error) {
  if (FaultHit("journal")) {
    error = InjectedErrorCode("journal");
    return false;
  }
  if (used_ + size > capacity_ && !Grow(used_ + size, error)) return false;
  std::memcpy(view_ + used_, data, size);
  used_ += size;
  return true;
}

void JournalFile::CutTo(std::uint64_t size) {
  if (view_ == nullptr || size >= used_) return;
  // Cleared before used_ drops, since the length comes from its old value.
  std::memset(view_ + size, 0, used_ - static_cast<std::size_t>(size));
  used_ = static_cast<std::size_t>(size);
}

}  // namespace os
