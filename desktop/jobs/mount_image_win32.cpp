/*
 * Attaches a disk image through virtdisk.dll and opens its drive. MountImage picks the type by
 * extension, takes a mutex named after the image, then lets AttachAndOpen look for an existing
 * attach, attach if there is none, and wait for the physical path. That path goes to the letter
 * search, and the letter found goes to the shell. A refused attach may instead start an elevated
 * copy. Failures end in ReportMountError, whose 1 becomes the exit result. The small wrappers at
 * the top ask the process-wide seam first and Windows otherwise.
 */
#include "desktop/jobs/mount_image.h"

#include <windows.h>
#include <shellapi.h>
#include <virtdisk.h>
#include <winioctl.h>

#include <utility>

#include "catalogue/translator.h"
#include "desktop/jobs/program_path.h"
#include "desktop/jobs/report_message.h"
#include "desktop/jobs/win32_handles.h"

namespace qbzip {

namespace {

constexpr wchar_t kCaption[] = L"Quorbit Zip";
// The longest path Windows handles is 32767 characters; one more holds the terminator.
constexpr DWORD kLongPathChars = 32768;
// After an attach Windows needs a moment before the disk has a device.
constexpr int kPhysicalPathTries = 40;
// The last try is not followed by a pause, so 40 tries wait at most 39 x 250 ms, or 9.75 seconds.
constexpr DWORD kPhysicalPathPauseMs = 250;
// GetVirtualDiskPhysicalPath's buffer: 260 characters.
constexpr ULONG kPhysicalPathBytes = 520;

// VIRTUAL_STORAGE_TYPE_VENDOR_MICROSOFT, spelled out so that no GUID
// definitions need linking.
constexpr GUID kVendorMicrosoft = {0xEC984AEC, 0xA0F9, 0x47E9, {0x90, 0x1F, 0x71, 0x41, 0x5A, 0x66, 0x34, 0x5B}};

// One seam for the process, constructed on first use. The wrappers read it on each call, so a
// replacement takes effect at once.
MountSeam& Seam() {
  static MountSeam seam;
  return seam;
}

// Also handed to FindDriveOfDevice as its pause callback, so a test's seam shortens both waiting
// loops.
void Pause(std::uint32_t milliseconds) {
  if (Seam().pause)
    Seam().pause(milliseconds);
  else
    Sleep(milliseconds);
}

// An empty result means "unknown", which AttachAndOpen treats as a reason not to restart.
std::optional<bool> ProcessElevated() {
  if (Seam().processElevated) return Seam().processElevated();
  UniqueHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return std::nullopt;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  if (!GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size)) return std::nullopt;
  return elevation.TokenIsElevated != 0;
}

std::wstring ProgramPath() {
  if (Seam().programPath) return Seam().programPath();
  return OwnProgramPath();
}

// The shell's own error boxes stay off: the failure is reported once, by us.
DWORD ShellExecuteVerb(const wchar_t* verb, const std::wstring& file, const wchar_t* parameters) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // SEE_MASK_NOASYNC makes the shell finish the launch before the call returns; the process may
  // end soon after, which could cut off a launch still running in the background.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = verb;
  info.lpFile = file.c_str();
  info.lpParameters = parameters;
  info.nShow = SW_SHOWNORMAL;
  if (ShellExecuteExW(&info)) return ERROR_SUCCESS;
  const DWORD error = GetLastError();
  // Callers read 0 as "started", so a failure that left no error code must be turned into a
  // nonzero one.
  return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
}

std::uint32_t StartElevated(const std::wstring& program, const std::wstring& parameters) {
  if (Seam().startElevated) return Seam().startElevated(program, parameters);
  return ShellExecuteVerb(L"runas", program, parameters.c_str());
}

bool OpenDrive(const std::wstring& root) {
  if (Seam().openDrive) return Seam().openDrive(root);
  return ShellExecuteVerb(L"open", root, nullptr) == ERROR_SUCCESS;
}

// GetDriveTypeW wants the root with its trailing backslash; its values are the kDrive constants of
// the rules.
std::uint32_t SystemDriveType(const std::wstring& root) { return GetDriveTypeW(root.c_str()); }

// Takes the device as "E:" without a backslash. Windows may return several null-terminated targets
// in a row; the conversion to a string stops at the first, which is the current mapping.
std::wstring SystemDeviceTarget(const std::wstring& device) {
  wchar_t target[512] = {};
  if (QueryDosDeviceW(device.c_str(), target, 512) == 0) return {};
  target[511] = L'\0';
  return target;
}

std::optional<StorageNumber> SystemStorageNumber(const std::wstring& device) {
  // "\\.\E:" without a trailing backslash names the volume itself, not its root folder. Access 0
  // is enough to ask for the device number and needs no administrator rights.
  UniqueHandle volume(CreateFileW((L"\\\\.\\" + device).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
  if (!volume) return std::nullopt;
  STORAGE_DEVICE_NUMBER number{};
  DWORD got = 0;
  if (!DeviceIoControl(volume.get(), IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number, &got,
                       nullptr))
    return std::nullopt;
  return StorageNumber{number.DeviceType, number.DeviceNumber};
}

// The mutex of one image: owned after a granted or abandoned wait; a time-out
// or a failure to create it leaves the job to go on without it.
class ImageMutex {
 public:
  // Created unowned, because a mutex that already exists ignores a request for initial ownership;
  // the wait below is what grants it in both cases.
  ImageMutex(const std::wstring& name, DWORD waitMs) : handle_(CreateMutexW(nullptr, FALSE, name.c_str())) {
    if (!handle_) return;
    const DWORD waited = WaitForSingleObject(handle_.get(), waitMs);
    // An abandoned wait also grants ownership: the earlier holder ended without releasing. After a
    // time-out the flag stays false.
    owned_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  }
  // Releasing needs the thread that waited, so the object must be destroyed on the thread that
  // made it. The handle closes after this body, when the member is destroyed.
  ~ImageMutex() {
    if (owned_) ReleaseMutex(handle_.get());
  }
  // A copy would release the same ownership twice.
  ImageMutex(const ImageMutex&) = delete;
  ImageMutex& operator=(const ImageMutex&) = delete;

 private:
  UniqueHandle handle_;
  bool owned_ = false;
};

using OpenVirtualDiskCall = DWORD(WINAPI*)(PVIRTUAL_STORAGE_TYPE, PCWSTR, VIRTUAL_DISK_ACCESS_MASK,
                                           OPEN_VIRTUAL_DISK_FLAG, POPEN_VIRTUAL_DISK_PARAMETERS, PHANDLE);
using AttachVirtualDiskCall = DWORD(WINAPI*)(HANDLE, PSECURITY_DESCRIPTOR, ATTACH_VIRTUAL_DISK_FLAG, ULONG,
                                             PATTACH_VIRTUAL_DISK_PARAMETERS, LPOVERLAPPED);
using GetVirtualDiskPhysicalPathCall = DWORD(WINAPI*)(HANDLE, PULONG, PWSTR);

template <typename Call>
Call Lookup(HMODULE library, const char* name) {
  // A missing export stays null through the casts; AttachAndOpen checks the three pointers before
  // any use.
  return reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

// The three calls of the virtual disk service, bound at run time; the
// module stays loaded while the job runs.
struct VirtualDiskService {
  UniqueModule library;
  OpenVirtualDiskCall open = nullptr;
  AttachVirtualDiskCall attach = nullptr;
  GetVirtualDiskPhysicalPathCall physicalPath = nullptr;
};

// One image being attached: its type, the path as given and the open disk.
class ImageAttach {
 public:
  // Keeps references to the service and the path, so both must outlive this object.
  ImageAttach(const VirtualDiskService& service, const std::wstring& path, const ImageType& type)
      : service_(service), path_(path), type_(type) {}

  // Opens the image with the given rights and keeps the handle for the later calls. After a
  // failure no disk is held.
  DWORD Open(VIRTUAL_DISK_ACCESS_MASK access) {
    VIRTUAL_STORAGE_TYPE storage{type_.storageType, kVendorMicrosoft};
    OPEN_VIRTUAL_DISK_PARAMETERS parameters{};
    parameters.Version = OPEN_VIRTUAL_DISK_VERSION_1;
    // RWDepth counts the files, from the end of the disk's chain, that open for writing: 0 for ISO
    // and IMG, 1 for VHD and VHDX.
    parameters.Version1.RWDepth = type_.readOnly ? 0 : 1;
    // Closes the handle of an earlier Open first, so the query handle is gone before the image is
    // opened for attaching.
    disk_.reset();
    HANDLE opened = nullptr;
    const DWORD rc = service_.open(&storage, path_.c_str(), access, OPEN_VIRTUAL_DISK_FLAG_NONE, &parameters, &opened);
    if (rc == ERROR_SUCCESS) disk_.reset(opened);
    return rc;
  }

  DWORD OpenForAttach() {
    // GET_INFO stays among the rights because PhysicalPath is asked on this same handle after the
    // attach.
    return Open(static_cast<VIRTUAL_DISK_ACCESS_MASK>(
        VIRTUAL_DISK_ACCESS_GET_INFO | (type_.readOnly ? VIRTUAL_DISK_ACCESS_ATTACH_RO : VIRTUAL_DISK_ACCESS_ATTACH_RW)));
  }

  DWORD Attach() {
    ATTACH_VIRTUAL_DISK_PARAMETERS parameters{};
    parameters.Version = ATTACH_VIRTUAL_DISK_VERSION_1;
    // Without PERMANENT_LIFETIME the disk would detach as soon as the handle closes, which happens
    // when this job returns.
    const auto flags = static_cast<ATTACH_VIRTUAL_DISK_FLAG>(
        ATTACH_VIRTUAL_DISK_FLAG_PERMANENT_LIFETIME | (type_.readOnly ? ATTACH_VIRTUAL_DISK_FLAG_READ_ONLY : 0));
    // The null OVERLAPPED makes the call synchronous, so its result is the final one.
    return service_.attach(disk_.get(), nullptr, flags, 0, &parameters, nullptr);
  }

  // Asks for the device path of the attached disk; `physical` is left unchanged on failure. The
  // size passed is in bytes, 520 for the 260 characters of the buffer.
  DWORD PhysicalPath(std::wstring& physical) {
    wchar_t buffer[kPhysicalPathBytes / sizeof(wchar_t)] = {};
    ULONG size = kPhysicalPathBytes;
    const DWORD rc = service_.physicalPath(disk_.get(), &size, buffer);
    buffer[kPhysicalPathBytes / sizeof(wchar_t) - 1] = L'\0';
    if (rc == ERROR_SUCCESS) physical = buffer;
    return rc;
  }

 private:
  const VirtualDiskService& service_;
  const std::wstring& path_;
  const ImageType type_;
  UniqueHandle disk_;  // closed before the service unloads; the attach outlives it
};

// Does not wait for the elevated copy, so 0 means only that it was started. This process still
// holds the image's mutex until MountImage returns.
std::int32_t RestartElevated(const std::wstring& path) {
  const std::wstring program = ProgramPath();
  // An empty path means it could not be read whole, hence the "name too long" error.
  if (program.empty()) return ReportMountError(ERROR_FILENAME_EXCED_RANGE);
  const std::uint32_t rc = StartElevated(program, ElevatedMountParameters(path));
  if (rc == ERROR_SUCCESS) return 0;  // the elevated copy does the attach
  if (rc == ERROR_CANCELLED) return 1;  // the user said no: nothing to report
  return ReportMountError(rc);
}

// Returns 0 in every case: the disk is attached by now, so a missing letter or an Explorer that
// does not open changes the message, not the result.
std::int32_t OpenMountedDrive(const std::wstring& physical) {
  const std::wstring drive = FindMountedDrive(physical);
  if (drive.empty()) {
    ReportMessage(kCaption, Translate(L"마운트는 되었지만 드라이브 문자를 찾지 못했습니다.\n탐색기의 «내 PC»에서 확인해 주십시오."),
                  MB_OK | MB_ICONWARNING);
  } else if (!OpenDrive(drive)) {
    // Shows "E:" from the root "E:\".
    ReportMessage(kCaption, FormatTranslated(L"%ls 드라이브에 마운트했습니다.", drive.substr(0, 2).c_str()),
                  MB_OK | MB_ICONINFORMATION);
  }
  return 0;
}

// Steps after the mutex: attach unless attached already, then the drive.
std::int32_t AttachAndOpen(const std::wstring& path, const ImageType& type, bool noElevate) {
  // Declared before `image`, so it is destroyed after it: the disk handle closes while the library
  // is still loaded.
  VirtualDiskService service;
  // Looks in the system folder alone, so a DLL of the same name beside the program or in the
  // current folder is not picked up.
  service.library.reset(LoadLibraryExW(L"virtdisk.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
  if (!service.library) return ReportMountError(GetLastError());
  service.open = Lookup<OpenVirtualDiskCall>(service.library.get(), "OpenVirtualDisk");
  service.attach = Lookup<AttachVirtualDiskCall>(service.library.get(), "AttachVirtualDisk");
  service.physicalPath = Lookup<GetVirtualDiskPhysicalPathCall>(service.library.get(), "GetVirtualDiskPhysicalPath");
  if (service.open == nullptr || service.attach == nullptr || service.physicalPath == nullptr)
    return ReportMountError(ERROR_PROC_NOT_FOUND);

  ImageAttach image(service, path, type);
  // Query rights suffice to learn whether the image is attached already; no attach right is
  // requested until it is needed.
  DWORD rc = image.Open(VIRTUAL_DISK_ACCESS_GET_INFO);
  if (rc != ERROR_SUCCESS) return ReportMountError(rc);
  std::wstring physical;
  rc = image.PhysicalPath(physical);
  // Any other failure skips this block and is reported below; success means the image was attached
  // before, and goes straight to its drive.
  if (rc == ERROR_DEV_NOT_EXIST) {  // not attached yet
    rc = image.OpenForAttach();
    if (rc != ERROR_SUCCESS) return ReportMountError(rc);
    rc = image.Attach();
    // A refusal leads to a restart just when the process is known to be unelevated and is not
    // itself the restarted copy. An elevated process would gain nothing, and --no-elevate keeps
    // the copies from starting one another without end.
    if (rc == ERROR_PRIVILEGE_NOT_HELD || rc == ERROR_ACCESS_DENIED) {
      const std::optional<bool> elevated = ProcessElevated();
      if (elevated.has_value() && !*elevated && !noElevate) return RestartElevated(path);
      return ReportMountError(rc);
    }
    if (rc != ERROR_SUCCESS) return ReportMountError(rc);
    // Leaves the last error in `rc` when the tries run out, so the check after the block reports
    // it.
    for (int attempt = 1; attempt <= kPhysicalPathTries; ++attempt) {
      rc = image.PhysicalPath(physical);
      if (rc == ERROR_SUCCESS) break;
      if (attempt < kPhysicalPathTries) Pause(kPhysicalPathPauseMs);
    }
  }
  if (rc != ERROR_SUCCESS) return ReportMountError(rc);
  return OpenMountedDrive(physical);
}

// Drops the line break the system's texts end with.
std::wstring TrimmedSystemText(const wchar_t* text) {
  // Null becomes an empty text. "Access is denied.\r\n" loses its last two characters.
  std::wstring trimmed = text != nullptr ? text : L"";
  while (!trimmed.empty() && (trimmed.back() == L'\r' || trimmed.back() == L'\n' || trimmed.back() == L' '))
    trimmed.pop_back();
  return trimmed;
}

}  // namespace

std::int32_t MountImage(const std::wstring& path, bool noElevate) {
  const std::optional<ImageType> type = ImageTypeOfPath(path);
  // Refused before the mutex or the service is touched.
  if (!type) return ReportMountError(ERROR_NOT_SUPPORTED);
  // Two clicks on one image: the second waits and then finds it attached.
  // Released only after the service is unloaded below it.
  ImageMutex mutex(MountMutexNameOfPath(path), Seam().mutexWaitMs);
  return AttachAndOpen(path, *type, noElevate);
}

// Opens the file just to ask for its final path, then hashes that. When it cannot be opened or
// resolved, the path as given is the key, so the mount can go on and fail with its own error.
std::wstring MountMutexNameOfPath(const std::wstring& path) {
  std::wstring key = path;
  // Access 0 with full sharing asks for neither reading nor writing, so it gets along with other
  // programs that have the image open.
  UniqueHandle file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file) {
    std::wstring final(kLongPathChars, L'\0');
    const DWORD length =
        GetFinalPathNameByHandleW(file.get(), final.data(), kLongPathChars, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    // 0 means failure, and a value of the buffer's size or more is the length needed, not the
    // length written. From 1 to 32767 it counts the characters without the terminator.
    if (length >= 1 && length < kLongPathChars) key = final.substr(0, length);
  }
  return MountMutexName(key);
}

std::wstring FindMountedDrive(const std::wstring& physicalPath) {
  // Works on a copy, so that filling the empty questions with the system's does not alter the
  // installed seam.
  DriveQueries queries = Seam().drives;
  if (!queries.driveType) queries.driveType = SystemDriveType;
  if (!queries.deviceTarget) queries.deviceTarget = SystemDeviceTarget;
  if (!queries.storageNumber) queries.storageNumber = SystemStorageNumber;
  return FindDriveOfDevice(physicalPath, queries, Pause);
}

std::int32_t ReportMountError(std::uint32_t code) {
  wchar_t* message = nullptr;
  // Windows allocates the buffer and stores its address in `message`, hence the cast; `owner`
  // frees it. IGNORE_INSERTS leaves placeholders such as %1 as they are, since no arguments are
  // passed for them.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  UniqueLocalMemory owner(message);
  std::wstring text = length != 0 ? TrimmedSystemText(message) : std::wstring();
  // A code unknown to the system still shows something: 1223 would read 0x4C7.
  if (text.empty()) text = HexErrorText(code);
  ReportMessage(kCaption, FormatTranslated(L"가상 드라이브에 마운트하지 못했습니다.\n\n%ls", text.c_str()),
                MB_OK | MB_ICONERROR);
  return 1;
}

// Handing back the old seam lets a test restore it afterwards.
MountSeam ReplaceMountSeam(MountSeam seam) { return std::exchange(Seam(), std::move(seam)); }

}  // namespace qbzip
