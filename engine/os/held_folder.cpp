/*
 * Moving hands the open folder handle over and resets the source's, so just one destructor closes
 * it.
 */
#include "engine/os/held_folder.h"

#include <utility>

namespace os {

HeldFolder::HeldFolder(HeldFolder&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
  other.handle_ = kNoHandle;
}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
  // Moved onto itself, the folder would otherwise be closed and lost.
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = kNoHandle;
  }
  return *this;
}

HeldFolder::~HeldFolder() { Close(); }

}  // namespace os
