// Mounts the image named by its one argument as "quorbit-zip --no-ui --mount"
// does, but finds the stand-ins of the attach tests where Wine has nothing:
// the disk \\.\CDROM1 shows up as drive E:, and Explorer opens it. Before it
// starts it writes "start pid=N" to the stand-in service's log
// (QB_VIRTDISK_LOG), under the same lock. Its exit code is MountImage's
// result.
#include <windows.h>

#include <string>

#include "desktop/jobs/mount_image.h"
#include "desktop/jobs/process_mode.h"
#include "desktop/jobs/win32_handles.h"

namespace {

void LogStart() {
  wchar_t path[4096] = {};
  const DWORD length = GetEnvironmentVariableW(L"QB_VIRTDISK_LOG", path, 4096);
  if (length == 0 || length >= 4096) return;
  qbzip::UniqueHandle lock(CreateMutexW(nullptr, FALSE, L"Local\\QuorbitVirtdiskDoubleLog"));
  if (lock) WaitForSingleObject(lock.get(), 10000);
  qbzip::UniqueHandle file(CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  const std::string line = "start pid=" + std::to_string(GetCurrentProcessId()) + "\n";
  DWORD written = 0;
  if (file) WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  if (lock) ReleaseMutex(lock.get());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  qbzip::NoUiMode = true;
  qbzip::MountSeam seam;
  seam.drives.driveType = [](const std::wstring& root) -> std::uint32_t {
    return root == L"E:\\" ? qbzip::kDriveCdRom : DRIVE_NO_ROOT_DIR;
  };
  seam.drives.deviceTarget = [](const std::wstring& device) -> std::wstring {
    return device == L"E:" ? L"\\Device\\CdRom1" : L"";
  };
  seam.openDrive = [](const std::wstring&) { return true; };
  seam.pause = [](std::uint32_t) {};
  qbzip::ReplaceMountSeam(std::move(seam));
  LogStart();
  return qbzip::MountImage(argv[1], true);
}
