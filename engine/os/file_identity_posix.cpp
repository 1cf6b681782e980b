#include "engine/os/file_identity.h"

#include <sys/stat.h>

namespace os {

namespace {

FileIdentity IdentityOf(const struct stat& st) {
  FileIdentity identity;
  identity.volume = static_cast<std::uint64_t>(st.st_dev);
  identity.file = static_cast<std::uint64_t>(st.st_ino);
  return identity;
}

}  // namespace

bool IdentityOfHandle(std::intptr_t handle, FileIdentity& identity) {
  struct stat st;
  if (fstat(static_cast<int>(handle), &st) != 0) return false;
  identity = IdentityOf(st);
  return true;
}

bool IdentityOfPath(const std::string& path, FileIdentity& identity) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  identity = IdentityOf(st);
  return true;
}

}  // namespace os
