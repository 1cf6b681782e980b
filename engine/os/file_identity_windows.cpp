#include "engine/os/file_identity.h"

#include "engine/os/os.h"

#include <windows.h>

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
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle), &info)) return false;
  identity.volume = info.dwVolumeSerialNumber;
  identity.file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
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
