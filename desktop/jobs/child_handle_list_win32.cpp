/*
 * Builds an attribute list with room for one attribute in a buffer the object owns; a failed step
 * leaves list_ null, which is all the destructor tests before deleting.
 */
#include "desktop/jobs/child_handle_list.h"

namespace qbzip {

HandleListAttribute::HandleListAttribute(const std::vector<HANDLE>& handles) : handles_(handles) {
  SIZE_T size = 0;
  // This call fails by design and only reports the bytes to allocate.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  if (size == 0) return;
  storage_ = std::make_unique<unsigned char[]>(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
  if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
    storage_.reset();
    return;
  }
  list_ = list;
  if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                 handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
    DeleteProcThreadAttributeList(list_);
    list_ = nullptr;
  }
}

HandleListAttribute::~HandleListAttribute() {
  if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
}

}  // namespace qbzip
