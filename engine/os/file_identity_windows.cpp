#include "engine/os/file_identity.h"

#include "engine/os/os.h"

#include <windows.h>
#include <winternl.h>

#include <memory>
#include <type_traits>

namespace os {

namespace {

struct HandleClose {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleClose>;

}  // namespace

bool IdentityOfHandle(std::intptr_t handle, FileIdentity& identity) {
  const HANDLE file = reinterpret_cast<HANDLE>(handle);
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(file, &info)) {
    identity.volume = info.dwVolumeSerialNumber;
    identity.file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
  }
  // Wine gives none of that for a file whose held folder another program
  // moved (it can no longer name the file); the index is still there when
  // asked for on its own, and the volume's serial number as
  // GetFileInformationByHandle takes it (0 where the volume tells none).
  IO_STATUS_BLOCK io{};
  FILE_INTERNAL_INFORMATION internal;
  if (NtQueryInformationFile(file, &io, &internal, sizeof internal, FileInternalInformation) < 0) return false;
  struct {
    FILE_FS_VOLUME_INFORMATION head;
    WCHAR label[MAX_PATH];
  } volume{};
  const NTSTATUS status = NtQueryVolumeInformationFile(file, &io, &volume, sizeof volume, FileFsVolumeInformation);
  constexpr NTSTATUS kBufferOverflow = static_cast<NTSTATUS>(0x80000005);  // the label cut short
  identity.volume = status >= 0 || status == kBufferOverflow ? volume.head.VolumeSerialNumber : 0;
  identity.file = static_cast<std::uint64_t>(internal.IndexNumber.QuadPart);
  return true;
}

bool IdentityOfPath(const std::string& path, FileIdentity& identity) {
  // Opened for its attributes only, shared every way, so a file another
  // program holds open is still read; a reparse point is opened as itself.
  HANDLE raw = CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (raw == INVALID_HANDLE_VALUE) return false;
  OwnedHandle held(raw);
  return IdentityOfHandle(reinterpret_cast<std::intptr_t>(held.get()), identity);
}

}  // namespace os
