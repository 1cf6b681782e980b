#include "desktop/jobs/output_claim.h"

#include <windows.h>

#include "desktop/jobs/disk_access.h"
#include "desktop/jobs/win32_handles.h"

namespace qbzip {

namespace {

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  FileIdentity identity;
  identity.volume = info.dwVolumeSerialNumber;
  identity.file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return identity;
}

// Deleted when the handle closes.
bool MarkForDeletion(HANDLE file) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

}  // namespace

ClaimCreate CreateClaimFile(const std::wstring& path, FileIdentity& made) {
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    const DWORD error = GetLastError();
    // A folder, or a file being deleted, answers "access denied".
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS || SystemPathExists(path) ? ClaimCreate::Taken
                                                                                                 : ClaimCreate::Failed;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) {
    // A claim that cannot be told from a later file could never be
    // removed safely: take it back at once.
    MarkForDeletion(file.get());
    return ClaimCreate::Failed;
  }
  made = IdentityOf(info);
  return ClaimCreate::Made;
}

void RemoveClaimFile(const std::wstring& path, const FileIdentity& identity) {
  // Not shared for writing: nobody writes into it between the check and the
  // deletion, and a file someone is writing stays. A link is opened as
  // itself and never followed.
  UniqueHandle file(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) return;
  const bool emptyFile = (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
                         info.nFileSizeHigh == 0 && info.nFileSizeLow == 0;
  if (!emptyFile || !(IdentityOf(info) == identity)) return;
  MarkForDeletion(file.get());
}

}  // namespace qbzip
