#include "desktop/jobs/own_paths.h"

#include "catalogue/platform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace qbzip {

namespace {

std::string NativePath(const std::wstring& path) { return WideToUtf8(path.data(), path.size()); }

}  // namespace

OwnPathKind OwnPathKindOf(const std::wstring& path) {
  struct stat info {};
  if (path.empty() || lstat(NativePath(path).c_str(), &info) != 0) return OwnPathKind::Missing;
  if (S_ISLNK(info.st_mode)) return OwnPathKind::Link;
  return S_ISDIR(info.st_mode) ? OwnPathKind::Folder : OwnPathKind::File;
}

void RemoveOwnFile(const std::wstring& path) {
  const OwnPathKind kind = OwnPathKindOf(path);
  if (kind == OwnPathKind::File || kind == OwnPathKind::Link) unlink(NativePath(path).c_str());
}

void RemoveOwnEmptyFolder(const std::wstring& path) {
  if (OwnPathKindOf(path) == OwnPathKind::Folder) rmdir(NativePath(path).c_str());
}

void MoveOwnFileBack(const std::wstring& from, const std::wstring& to) {
  std::rename(NativePath(from).c_str(), NativePath(to).c_str());
}

}  // namespace qbzip
