/*
 * Examines, removes and moves back a run's files through Win32. Attributes decide what stands at a
 * path, and both removals clear a read-only mark before deleting, since Windows refuses to delete
 * a file that carries one.
 */
#include "desktop/jobs/own_paths.h"

#include "desktop/jobs/win32_handles.h"

#include <windows.h>

namespace qbzip {

OwnPathKind OwnPathKindOf(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return OwnPathKind::Missing;
  // Tested before the directory bit: a link to a folder carries both bits and must count as a
  // link, or it would pass for a real folder.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return OwnPathKind::Link;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? OwnPathKind::Folder : OwnPathKind::File;
}

// The open flags let a folder be opened at all and make a link answer for itself rather than for
// its target.
bool OwnFileIdentityOf(const std::wstring& path, OwnFileIdentity& identity) {
  // Attributes only, which no sharing mode of another handle refuses.
  UniqueHandle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file || !GetFileInformationByHandle(file.get(), &info)) return false;
  identity.volume = info.dwVolumeSerialNumber;
  // The two halves join into one 64-bit number: high 1 and low 2 give 4294967298.
  identity.file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  identity.created = (static_cast<std::uint64_t>(info.ftCreationTime.dwHighDateTime) << 32) |
                     info.ftCreationTime.dwLowDateTime;
  identity.written = (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                     info.ftLastWriteTime.dwLowDateTime;
  return true;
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
    // A real folder is left standing here; RemoveOwnEmptyFolder is the call for those.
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

// With no flags a move to another volume fails too, as copying is not allowed.
bool MoveOwnFileBack(const std::wstring& from, const std::wstring& to) {
  // Without MOVEFILE_REPLACE_EXISTING the system refuses a taken name.
  return MoveFileExW(from.c_str(), to.c_str(), 0) != 0;
}

}  // namespace qbzip
