#include "desktop/jobs/own_paths.h"

#include <windows.h>

namespace qbzip {

OwnPathKind OwnPathKindOf(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return OwnPathKind::Missing;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return OwnPathKind::Link;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? OwnPathKind::Folder : OwnPathKind::File;
}

namespace {

void ClearReadOnly(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  }
}

}  // namespace

void RemoveOwnFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  ClearReadOnly(path);
  // A link to a folder is a folder entry itself: RemoveDirectoryW takes the
  // link away, never what it points at.
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) RemoveDirectoryW(path.c_str());
    return;
  }
  DeleteFileW(path.c_str());
}

void RemoveOwnEmptyFolder(const std::wstring& path) {
  if (OwnPathKindOf(path) != OwnPathKind::Folder) return;
  ClearReadOnly(path);
  RemoveDirectoryW(path.c_str());
}

void MoveOwnFileBack(const std::wstring& from, const std::wstring& to) {
  ClearReadOnly(to);
  MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace qbzip
