// The one way this program hands a child process its handles: an attribute
// list (PROC_THREAD_ATTRIBUTE_HANDLE_LIST) naming exactly the handles it
// may inherit. Without it the child gets every inheritable handle, among
// them the pipe ends another thread holds inheritable while it starts its
// own child; that pipe then stays open until this child ends.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

namespace qbzip {

class HandleListAttribute {
 public:
  explicit HandleListAttribute(const std::vector<HANDLE>& handles);
  ~HandleListAttribute();
  HandleListAttribute(const HandleListAttribute&) = delete;
  HandleListAttribute& operator=(const HandleListAttribute&) = delete;

  // Null when the list could not be made.
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<HANDLE> handles_;  // the list points into this
  std::unique_ptr<unsigned char[]> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace qbzip
