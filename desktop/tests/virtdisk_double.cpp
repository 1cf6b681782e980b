// A stand-in for the Windows virtual disk service (virtdisk.dll), for the
// attach tests under Wine, whose own library only refuses. Installed in the
// prefix's system folder and loaded through a native override, it writes
// every call it gets as one line to the file named by QB_VIRTDISK_LOG and
// answers as Windows would by the script in QB_VIRTDISK_DOUBLE, read when
// it is loaded:
//
//   open=0,5        OpenVirtualDisk's answers, one per call; the last repeats
//   physical=55,0   GetVirtualDiskPhysicalPath's answers, the same way
//   attach=1314     AttachVirtualDisk's answers, the same way
//   path=\\.\CDROM1 the physical path of a successful answer
//   hold=NAME       AttachVirtualDisk waits (up to 30 s) for the named event
//   attached=FILE   Windows' memory of attached images, shared by processes:
//                   the physical path is found (0) once FILE exists, else 55,
//                   and a successful attach creates FILE
//
// Lines (UTF-8, one per call, ending in the caller's process id):
//   open type=1 vendor=microsoft path=... access=0x80000 flags=0 version=1 depth=0 pid=P
//   physical size=520 pid=P
//   attach flags=5 security=none provider=0 version=1 overlapped=none pid=P
//   unload handles-open=0 pid=P     (disk handles the caller did not close)
//
// Built once more with QB_DOUBLE_WITHOUT_PHYSICAL_PATH: the service of a
// Windows that lacks GetVirtualDiskPhysicalPath.

// The SDK's declarations (pulled in by windows.h) are for importing them:
// this file defines them, over its own records.
#define _INC_VIRTDISK
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Script {
  std::vector<DWORD> open{0};
  std::vector<DWORD> physical{55, 0};
  std::vector<DWORD> attach{0};
  std::wstring path = L"\\\\.\\CDROM1";
  std::wstring hold;
  std::wstring attachedFile;
};

Script script;
std::size_t openCalls = 0, physicalCalls = 0, attachCalls = 0;
std::vector<HANDLE> givenHandles;

std::wstring Environment(const wchar_t* name) {
  wchar_t value[4096] = {};
  const DWORD length = GetEnvironmentVariableW(name, value, 4096);
  return length > 0 && length < 4096 ? std::wstring(value, length) : std::wstring();
}

std::vector<DWORD> Codes(const std::wstring& text) {
  std::vector<DWORD> codes;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t comma = text.find(L',', at);
    const std::wstring item = text.substr(at, comma == std::wstring::npos ? std::wstring::npos : comma - at);
    codes.push_back(static_cast<DWORD>(std::wcstoul(item.c_str(), nullptr, 0)));
    if (comma == std::wstring::npos) break;
    at = comma + 1;
  }
  return codes;
}

void ReadScript() {
  const std::wstring text = Environment(L"QB_VIRTDISK_DOUBLE");
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(L';', at);
    if (end == std::wstring::npos) end = text.size();
    const std::wstring item = text.substr(at, end - at);
    const std::size_t equals = item.find(L'=');
    const std::wstring key = item.substr(0, equals);
    const std::wstring value = equals == std::wstring::npos ? L"" : item.substr(equals + 1);
    if (key == L"open") script.open = Codes(value);
    if (key == L"physical") script.physical = Codes(value);
    if (key == L"attach") script.attach = Codes(value);
    if (key == L"path") script.path = value;
    if (key == L"hold") script.hold = value;
    if (key == L"attached") script.attachedFile = value;
    at = end + 1;
  }
}

DWORD Answer(const std::vector<DWORD>& codes, std::size_t& calls) {
  const std::size_t index = calls < codes.size() ? calls : codes.size() - 1;
  ++calls;
  return codes[index];
}

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
  return bytes;
}

// One line to the log; a named mutex keeps the lines of processes whole.
void Log(const std::string& line) {
  const std::wstring path = Environment(L"QB_VIRTDISK_LOG");
  if (path.empty()) return;
  HANDLE lock = CreateMutexW(nullptr, FALSE, L"Local\\QuorbitVirtdiskDoubleLog");
  if (lock != nullptr) WaitForSingleObject(lock, 10000);
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    const std::string text = line + " pid=" + std::to_string(GetCurrentProcessId()) + "\n";
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
  }
  if (lock != nullptr) {
    ReleaseMutex(lock);
    CloseHandle(lock);
  }
}

std::string Hex(unsigned long value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", value);
  return text;
}

bool IsAttached() {
  return GetFileAttributesW(script.attachedFile.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The leading fields of the version-1 parameter records.
struct OpenParameters {
  DWORD version;
  ULONG rwDepth;
};
struct AttachParameters {
  DWORD version;
  ULONG reserved;
};
struct StorageType {
  ULONG deviceId;
  GUID vendor;
};
constexpr GUID kVendorMicrosoft = {0xEC984AEC, 0xA0F9, 0x47E9, {0x90, 0x1F, 0x71, 0x41, 0x5A, 0x66, 0x34, 0x5B}};

}  // namespace

extern "C" {

__declspec(dllexport) DWORD WINAPI OpenVirtualDisk(StorageType* type, const wchar_t* path, DWORD access, DWORD flags,
                                                   OpenParameters* parameters, HANDLE* handle) {
  const bool microsoft = type != nullptr && IsEqualGUID(type->vendor, kVendorMicrosoft);
  Log("open type=" + std::to_string(type != nullptr ? type->deviceId : 0) + " vendor=" +
      (microsoft ? "microsoft" : "other") + " path=" + Utf8(path != nullptr ? path : L"") + " access=" + Hex(access) +
      " flags=" + std::to_string(flags) + " version=" + std::to_string(parameters ? parameters->version : 0) +
      " depth=" + std::to_string(parameters ? parameters->rwDepth : 0));
  const DWORD rc = Answer(script.open, openCalls);
  if (rc != 0) return rc;
  *handle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  givenHandles.push_back(*handle);
  return 0;
}

__declspec(dllexport) DWORD WINAPI AttachVirtualDisk(HANDLE, void* security, DWORD flags, ULONG providerFlags,
                                                     AttachParameters* parameters, OVERLAPPED* overlapped) {
  Log("attach flags=" + std::to_string(flags) + " security=" + (security ? "some" : "none") +
      " provider=" + std::to_string(providerFlags) + " version=" +
      std::to_string(parameters ? parameters->version : 0) + " overlapped=" + (overlapped ? "some" : "none"));
  if (!script.hold.empty()) {
    HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, script.hold.c_str());
    if (go != nullptr) {
      WaitForSingleObject(go, 30000);
      CloseHandle(go);
    }
  }
  const DWORD rc = Answer(script.attach, attachCalls);
  if (rc == 0 && !script.attachedFile.empty()) {
    HANDLE marker = CreateFileW(script.attachedFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
  }
  return rc;
}

#if !defined(QB_DOUBLE_WITHOUT_PHYSICAL_PATH)
__declspec(dllexport) DWORD WINAPI GetVirtualDiskPhysicalPath(HANDLE, ULONG* size, wchar_t* path) {
  Log("physical size=" + std::to_string(size ? *size : 0));
  const DWORD rc = !script.attachedFile.empty() ? (IsAttached() ? 0 : 55) : Answer(script.physical, physicalCalls);
  if (rc != 0) return rc;
  const ULONG needed = static_cast<ULONG>((script.path.size() + 1) * sizeof(wchar_t));
  if (size == nullptr || *size < needed) return ERROR_INSUFFICIENT_BUFFER;
  std::copy(script.path.c_str(), script.path.c_str() + script.path.size() + 1, path);
  *size = needed;
  return 0;
}
#endif

}  // extern "C"

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) ReadScript();
  if (reason == DLL_PROCESS_DETACH) {
    // A handle value given out twice was closed in between.
    int open = 0;
    for (std::size_t i = 0; i < givenHandles.size(); ++i) {
      bool reused = false;
      for (std::size_t j = i + 1; j < givenHandles.size(); ++j) reused = reused || givenHandles[j] == givenHandles[i];
      DWORD info = 0;
      if (!reused && GetHandleInformation(givenHandles[i], &info)) ++open;
    }
    Log("unload handles-open=" + std::to_string(open));
  }
  return TRUE;
}
