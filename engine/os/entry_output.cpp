/*
 * Keeps count of the bytes an entry's file has taken since Hold reset it; Finish weighs that count
 * against the wanted size.
 */
#include "engine/os/entry_output.h"

namespace os {

bool EntryFile::Write(const void* data, std::size_t size, ErrorCode& error) {
  if (!WriteAll(handle_, data, size, error)) return false;
  written_ += static_cast<std::int64_t>(size);
  return true;
}

bool EntryFile::Identity(FileIdentity& identity) const { return IdentityOfHandle(handle_, identity); }

void EntryFile::Hold(std::intptr_t handle, const std::string& path) {
  handle_ = handle;
  path_ = path;
  written_ = 0;
}

}  // namespace os
