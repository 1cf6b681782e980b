// Windows side of the OS layer: wide file calls, long paths, the console
// control handler and the ":Zone.Identifier" stream.
#include "engine/os/os.h"

#include <windows.h>
#include <aclapi.h>

#include <atomic>
#include <cwchar>

namespace {

// Paths from this length on get the "\\?\" form (the folder calls stop at
// MAX_PATH - 12).
constexpr std::size_t kLongPathFrom = MAX_PATH - 12;

// Accepts both "\\?\" and "\\.\". WidePath leaves such names alone, since a second prefix would
// spoil them.
bool HasLongPrefix(const std::wstring& path) {
  return path.size() >= 4 && path[0] == L'\\' && path[1] == L'\\' &&
         (path[2] == L'?' || path[2] == L'.') && path[3] == L'\\';
}

// The first call returns the size with the terminator, the second the length without it:
// "C:\data\a.b" gives need 12 and got 11. A got of need or more means the result grew between the
// calls, and the path then comes back as it was given.
std::wstring FullPath(const std::wstring& path) {
  DWORD need = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (need == 0) return path;
  std::wstring full(need, L'\0');
  DWORD got = GetFullPathNameW(path.c_str(), need, full.data(), nullptr);
  if (got == 0 || got >= need) return path;
  full.resize(got);
  return full;
}

// Call this straight after the failing call, because a later system call may overwrite the
// thread's error code.
os::ErrorCode LastError() { return static_cast<os::ErrorCode>(GetLastError()); }

os::InterruptRoutine g_interrupt = nullptr;

// Windows runs this on a thread of its own while the main thread goes on, hence the guards and
// static buffers below.
BOOL WINAPI OnConsoleControl(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      if (g_interrupt != nullptr) g_interrupt();
      // EndProcessNow does not return, so control never falls through into the default case.
      os::EndProcessNow(130);
    default:
      return FALSE;
  }
}

DWORD WINAPI SimulatedInterruptThread(LPVOID) {
  OnConsoleControl(CTRL_C_EVENT);
  return 0;
}

// 0: free, 1: held by the main thread, 2: locked out by the handler thread.
std::atomic<int> g_guardState{0};
// Not atomic: only the guards' constructor and destructor touch it, so guards must stay on one
// thread. The other side looks at g_guardState alone.
int g_guardDepth = 0;

// Static buffers for the rollback calls: the handler thread must not depend
// on the heap while the main thread may be anywhere. Only one rollback runs
// at a time (under a guard, or with guards locked out).
constexpr std::size_t kRollbackChars = 32768 + 16;
wchar_t g_rollbackRaw[2][kRollbackChars];
wchar_t g_rollbackFull[2][kRollbackChars];

// The result points into the static buffers of the slot and lasts until the next call with the
// same slot. Null means that the path could not be converted, which includes one too long for the
// buffer.
const wchar_t* RollbackWide(const char* path, int slot) {
  wchar_t* raw = g_rollbackRaw[slot];
  int n = MultiByteToWideChar(CP_UTF8, 0, path, -1, raw, static_cast<int>(kRollbackChars));
  if (n <= 0) return nullptr;
  // The prefix checks below look for backslashes only, and Windows does not convert slashes in a
  // "\\?\" name.
  for (wchar_t* p = raw; *p != L'\0'; ++p) {
    if (*p == L'/') *p = L'\\';
  }
  std::size_t length = std::wcslen(raw);
  if (length < kLongPathFrom || (length >= 4 && raw[0] == L'\\' && raw[1] == L'\\' && raw[2] == L'?')) {
    return raw;
  }
  wchar_t* full = g_rollbackFull[slot];
  // The full path is written behind a gap that the prefix fills later, so no third buffer is
  // needed. For "\\srv\s\f" got is 9: the move takes the 7 characters after the leading
  // backslashes plus the terminator, got - 1 in all, and the result is "\\?\UNC\srv\s\f".
  bool unc = raw[0] == L'\\' && raw[1] == L'\\';
  std::size_t prefix = unc ? 8 : 4;  // "\\?\UNC\" or "\\?\"
  DWORD got = GetFullPathNameW(raw, static_cast<DWORD>(kRollbackChars - prefix), full + prefix, nullptr);
  // On success got leaves out the terminator; a value at or above the room is the size that would
  // have been needed. Either failure falls back to the unprefixed name.
  if (got == 0 || got >= kRollbackChars - prefix) return raw;
  if (unc) {
    // full + 8 holds "\\server\share..."; drop its two leading backslashes.
    std::wmemmove(full + 8, full + 10, got - 1);
    std::wmemcpy(full, L"\\\\?\\UNC\\", 8);
  } else {
    std::wmemcpy(full, L"\\\\?\\", 4);
  }
  return full;
}

}  // namespace

std::wstring Utf8ToWide(std::string_view text) {
  // MultiByteToWideChar treats a length of 0 as an error, so empty text is answered here.
  if (text.empty()) return {};
  // The length is passed explicitly, so the text needs no terminator and n counts none. An
  // embedded zero byte is converted like any other character.
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

namespace os {

std::string SystemErrorText(ErrorCode code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system expects the address of the pointer, hence the cast, and the
  // block must go back through LocalFree. IGNORE_INSERTS leaves "%1" in a message as it is, as
  // there are no arguments to fill it.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text;
  if (n > 0 && buffer != nullptr) text.assign(buffer, n);
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
    text.pop_back();
  }
  // A code without a system message still yields text, such as "error 1234".
  if (text.empty()) return "error " + std::to_string(code);
  return WideToUtf8(text);
}

bool IsDiskFull(ErrorCode code) {
  constexpr ErrorCode kDiskQuotaExceeded = 1295;  // ERROR_DISK_QUOTA_EXCEEDED, missing from mingw's headers
  return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL || code == kDiskQuotaExceeded;
}

// Both codes are needed: CreateFileW with CREATE_NEW reports ERROR_FILE_EXISTS, while a move or
// hard link onto a standing name reports ERROR_ALREADY_EXISTS.
bool IsNameTaken(ErrorCode code) { return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS; }

std::uint32_t ProcessId() { return static_cast<std::uint32_t>(GetCurrentProcessId()); }

// Windows takes a "\\?\" name literally, without resolving "." or ".." or a relative start, so
// slashes are turned and the path made absolute before the prefix goes on. With MAX_PATH at 260, a
// name of 247 characters stays as it is and one of 248 gets the long form.
std::wstring WidePath(const std::string& path) {
  std::wstring wide = Utf8ToWide(path);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  if (wide.size() < kLongPathFrom || HasLongPrefix(wide)) return wide;
  std::wstring full = FullPath(wide);
  // A share swaps its two leading backslashes for the UNC form: "\\srv\share\x" becomes
  // "\\?\UNC\srv\share\x".
  if (full.size() >= 2 && full[0] == L'\\' && full[1] == L'\\') return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

PathKind KindOfPath(const std::string& path) {
  std::wstring wide = WidePath(path);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD e = GetLastError();
    // Missing is reserved for errors that say the name does not exist. Others, such as a denied
    // access, give Unknown, so callers can tell "not there" from "could not look".
    return (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND || e == ERROR_INVALID_NAME)
               ? PathKind::Missing
               : PathKind::Unknown;
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    // Follow the link: the kind is that of what it points at.
    HANDLE h = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // A link whose target is gone fails here with a not-found error and so counts as Missing,
    // although the link itself stands.
    if (h == INVALID_HANDLE_VALUE) {
      DWORD e = GetLastError();
      return (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) ? PathKind::Missing
                                                                      : PathKind::Unknown;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    BOOL ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!ok) return PathKind::Unknown;
    attributes = info.dwFileAttributes;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::Folder;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return PathKind::Other;
  return PathKind::File;
}

bool MoveReplacing(const std::string& from, const std::string& to, ErrorCode& error) {
  // A fault hit ends the call before the disk is touched, with a made-up code in the place of the
  // system's. The other steps with a fault name and an error result follow the same pattern.
  if (FaultHit("move")) {
    error = InjectedErrorCode("move");
    return false;
  }
  // COPY_ALLOWED lets a file move to another volume, which Windows does by copying and then
  // deleting; the move is then not a single rename.
  if (MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
    return true;
  }
  error = LastError();
  return false;
}

bool MoveNoReplace(const std::string& from, const std::string& to, ErrorCode& error) {
  if (FaultHit("move")) {
    error = InjectedErrorCode("move");
    return false;
  }
  // Without flags the move fails on a standing target, with a code IsNameTaken recognises, and
  // does not copy a file to another volume.
  if (MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), 0)) return true;
  error = LastError();
  return false;
}

bool CanReplaceNow(const std::string& path, ErrorCode& error) {
  if (FaultHit("replaceable")) {
    error = InjectedErrorCode("replaceable");
    return false;
  }
  // The replacing move opens the old file with DELETE access: a handle of
  // another program that does not share deletion refuses it, now as later.
  HANDLE h = CreateFileW(WidePath(path).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // The error is stored before the decision, so it may be set even when the result is true. Read
    // it only after false.
    error = LastError();
    // Nothing there yet: a move onto the name replaces nothing.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  // The handle was only a probe and nothing has changed. The answer holds for this moment, as
  // another program may open the file right after.
  CloseHandle(h);
  return true;
}

bool RemoveFile(const std::string& path, ErrorCode& error) {
  if (FaultHit("remove")) {
    error = InjectedErrorCode("remove");
    return false;
  }
  // Attributes are left alone here; RemoveOwnPath is the variant that clears the read-only mark
  // and tries again.
  if (DeleteFileW(WidePath(path).c_str())) return true;
  error = LastError();
  return false;
}

bool IsReadOnlyFile(const std::string& path) {
  if (FaultHit("readonly")) return true;
  const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
  // Looks at the attribute alone, not at access rights. Folders and names that cannot be looked up
  // give false.
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         (attributes & FILE_ATTRIBUTE_READONLY);
}

// Each failure returns the path as given, so a caller cannot tell an unresolved link from a plain
// file.
std::string ResolveFileLink(const std::string& path) {
  const std::wstring wide = WidePath(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return path;
  HANDLE h = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return path;
  std::wstring final(32768, L'\0');
  const DWORD got = GetFinalPathNameByHandleW(h, final.data(), static_cast<DWORD>(final.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  CloseHandle(h);
  if (got == 0 || got >= final.size()) return path;
  final.resize(got);
  // The system returns the prefixed form. It is taken off again, so "\\?\C:\d\f" becomes "C:\d\f"
  // and "\\?\UNC\srv\s\f" becomes "\\srv\s\f"; WidePath puts it back where the length calls for
  // it.
  if (final.compare(0, 8, L"\\\\?\\UNC\\") == 0) final = L"\\\\" + final.substr(8);
  else if (final.compare(0, 4, L"\\\\?\\") == 0) final = final.substr(4);
  return WideToUtf8(final);
}

// Works in two steps, attributes first and then the DACL. When the second fails, the target
// already has the new attributes.
bool CopyProtection(const std::string& from, const std::string& to, ErrorCode& error) {
  const std::wstring source = WidePath(from), target = WidePath(to);
  const DWORD attributes = GetFileAttributesW(source.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    error = LastError();
    return false;
  }
  // The read-only mark is not among the carried attributes, so the target comes out writable as
  // far as attributes go.
  constexpr DWORD kCarried = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                             FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const DWORD carried = attributes & kCarried;
  // FILE_ATTRIBUTE_NORMAL is valid only on its own, so it stands in when none of the carried bits
  // is set.
  if (!SetFileAttributesW(target.c_str(), carried ? carried : FILE_ATTRIBUTE_NORMAL)) {
    error = LastError();
    return false;
  }
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD status = GetNamedSecurityInfoW(source.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                       nullptr, &dacl, nullptr, &descriptor);
  // The security calls return their code directly instead of through GetLastError.
  if (status != ERROR_SUCCESS) {
    error = status;
    return false;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  // A DACL of its own stays its own; one inherited from the folder is
  // inherited again (the replacement lies in the same folder).
  const SECURITY_INFORMATION which = DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED)
                                                                      ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                      : UNPROTECTED_DACL_SECURITY_INFORMATION);
  status = SetNamedSecurityInfoW(const_cast<wchar_t*>(target.c_str()), SE_FILE_OBJECT, which, nullptr, nullptr,
                                 dacl, nullptr);
  // dacl points into this descriptor, so it may be freed only after SetNamedSecurityInfoW has used
  // it.
  LocalFree(descriptor);
  if (status != ERROR_SUCCESS) {
    error = status;
    return false;
  }
  return true;
}

// Nothing to do on Windows: OpenNew passes no security descriptor, so a new file takes the
// inheritable entries of its folder.
void ApplyNewFileProtection(const std::string&) {}

bool RemoveOwnPath(const std::string& path) {
  const std::wstring wide = WidePath(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    // A path that is already gone counts as removed, which makes a repeated call harmless.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  if (FaultHit("remove-own")) return false;
  // A link to a folder is a folder entry itself: RemoveDirectoryW removes the
  // link, never what it points at.
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    if (RemoveDirectoryW(wide.c_str())) return true;
    if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) return false;
    // The mark is cleared only after a first attempt has failed, and just that bit: 0x11 (folder,
    // read-only) becomes 0x10. The second attempt decides the result.
    SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    return RemoveDirectoryW(wide.c_str()) != 0;
  }
  if (DeleteFileW(wide.c_str())) return true;
  if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) return false;
  SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  return DeleteFileW(wide.c_str()) != 0;
}

// Does nothing for files, missing paths and folders without the mark. A failure to clear it is not
// reported.
void OpenUpOwnFolder(const std::string& path) {
  const std::wstring wide = WidePath(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
      (attributes & FILE_ATTRIBUTE_READONLY)) {
    SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  }
}

bool MakeHardLink(const std::string& existing, const std::string& link, ErrorCode& error) {
  if (FaultHit("link")) {
    error = InjectedErrorCode("link");
    return false;
  }
  // CreateHardLinkW takes the new name first, the reverse of this function's order. It does not
  // replace a standing name.
  if (CreateHardLinkW(WidePath(link).c_str(), WidePath(existing).c_str(), nullptr)) return true;
  error = LastError();
  return false;
}

bool CopyNewFile(const std::string& from, const std::string& to, ErrorCode& error) {
  if (FaultHit("copy")) {
    error = InjectedErrorCode("copy");
    return false;
  }
  // TRUE makes the copy fail when the target exists, so it never overwrites.
  if (CopyFileW(WidePath(from).c_str(), WidePath(to).c_str(), TRUE)) return true;
  error = LastError();
  return false;
}

// Builds a key for comparing paths, not for opening them: "c:/Data/x/" and "C:\data\X" both give
// "C:\DATA\X". The size limit of 3 in the loop keeps the backslash of a drive root such as "C:\".
std::string PathIdentityKey(const std::string& path) {
  std::wstring full = FullPath(WidePath(path));
  if (HasLongPrefix(full)) {
    full = full.compare(4, 4, L"UNC\\") == 0 ? L"\\\\" + full.substr(8) : full.substr(4);
  }
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  if (!full.empty()) CharUpperBuffW(full.data(), static_cast<DWORD>(full.size()));
  return WideToUtf8(full);
}

// A close error is lost here; a caller that has to know about it calls Close first.
OutputFile::~OutputFile() {
  if (IsOpen()) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

// A file still open from before is closed first, so the object can be used again. The handle is
// reset before anything can fail, which leaves the object closed after an error.
bool OutputFile::OpenNew(const std::string& path, ErrorCode& error, NewFileAccess) {
  if (IsOpen()) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = kNoHandle;
  if (FaultHit("create")) {
    error = InjectedErrorCode("create");
    return false;
  }
  // CREATE_NEW fails on any name that stands, a link's included.
  HANDLE h = CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = LastError();
    return false;
  }
  // The handle shares reading and deletion but not writing: others may read, rename or delete the
  // file while it is open, but not open it for writing.
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return true;
}

bool OutputFile::CutAt(std::uint64_t offset, ErrorCode& error) {
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  // SetEndOfFile cuts at the current position, so the pointer has to move first. It stays there,
  // and the next write continues at the offset.
  if (!SetFilePointerEx(h, at, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) {
    error = LastError();
    return false;
  }
  return true;
}

bool WriteAll(std::intptr_t handle, const void* data, std::size_t size, ErrorCode& error) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // WriteFile takes a 32-bit count, so larger data goes out in pieces of at most 1 GiB: 2.5 GiB
    // takes three calls of 1, 1 and 0.5 GiB when each is written whole.
    DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD put = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(handle), p, chunk, &put, nullptr)) {
      error = LastError();
      return false;
    }
    // Advances by what was really written, so a short write is continued from where it stopped.
    p += put;
    size -= put;
  }
  return true;
}

bool OutputFile::Write(const void* data, std::size_t size, ErrorCode& error) {
  if (FaultHit("write")) {
    error = InjectedErrorCode("write");
    return false;
  }
  return WriteAll(handle_, data, size, error);
}

bool OutputFile::Close(ErrorCode& error) {
  if (!IsOpen()) return true;
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  // Forgotten before the close, so that the destructor does not close the same handle again if
  // CloseHandle fails.
  handle_ = kNoHandle;
  if (CloseHandle(h)) return true;
  error = LastError();
  return false;
}

// One read of at most maxBytes: a longer stream is cut without notice. A missing or empty stream
// gives false with bytes empty.
bool ReadZoneStream(const std::string& path, std::size_t maxBytes, std::string& bytes) {
  bytes.clear();
  std::wstring stream = WidePath(path) + L":Zone.Identifier";
  HANDLE h = CreateFileW(stream.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bytes.resize(maxBytes);
  DWORD got = 0;
  BOOL ok = ReadFile(h, bytes.data(), static_cast<DWORD>(maxBytes), &got, nullptr);
  CloseHandle(h);
  if (!ok || got == 0) {
    bytes.clear();
    return false;
  }
  bytes.resize(got);
  return true;
}

bool WriteZoneStream(const std::string& path, const std::string& bytes) {
  // Writing a stream changes the file's own times, which extraction has just
  // set from the archive: read them first and put them back afterwards.
  std::wstring file = WidePath(path);
  HANDLE self = CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  FILETIME created{}, accessed{}, written{};
  // Keeping the times is best effort: if they cannot be read, the stream is still written and the
  // result does not show it.
  bool have_times = self != INVALID_HANDLE_VALUE && GetFileTime(self, &created, &accessed, &written);
  std::wstring stream = file + L":Zone.Identifier";
  HANDLE h = CreateFileW(stream.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  bool ok = h != INVALID_HANDLE_VALUE;
  if (ok) {
    DWORD put = 0;
    ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) && put == bytes.size();
    // CloseHandle stands on the left so that it runs even after a failed write.
    ok = CloseHandle(h) && ok;
  }
  // Restored only once the stream is closed, so that the write cannot change the times afterwards.
  if (have_times) SetFileTime(self, &created, &accessed, &written);
  if (self != INVALID_HANDLE_VALUE) CloseHandle(self);
  return ok;
}

void InstallInterruptHandler(InterruptRoutine routine) {
  // Stored before the handler is registered, so an interrupt that comes right away already finds
  // it.
  g_interrupt = routine;
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

void EndProcessNow(int code) {
  // Ends the process without running destructors or exit handlers, so buffered output is not
  // flushed. The loop below keeps the caller from ever going on.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  for (;;) Sleep(INFINITE);
}

bool TargetMissingForRollback(const char* path) {
  const wchar_t* wide = RollbackWide(path, 0);
  if (wide == nullptr) return true;
  // True for any failed lookup, not only for a name that is not found.
  return GetFileAttributesW(wide) == INVALID_FILE_ATTRIBUTES;
}

bool MoveForRollback(const char* from, const char* to) {
  // Source and target need different slots, as both pointers must be valid in the move below.
  const wchar_t* source = RollbackWide(from, 0);
  const wchar_t* target = RollbackWide(to, 1);
  if (source == nullptr || target == nullptr) return false;
  return MoveFileExW(source, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) != 0;
}

bool RemoveForRollback(const char* path) {
  const wchar_t* wide = RollbackWide(path, 0);
  return wide != nullptr && DeleteFileW(wide) != 0;
}

InterruptGuard::InterruptGuard() {
  // Guards nest: only the outermost one takes the state, and inner ones just count.
  if (g_guardDepth++ > 0) return;
  for (;;) {
    // Reset in each round, because a failed exchange overwrites it with the value found. That
    // value then chooses between yielding and sleeping for good.
    int expected = 0;
    if (g_guardState.compare_exchange_strong(expected, 1)) return;
    // Locked out: the handler thread is rolling back and ends the process.
    Sleep(expected == 2 ? INFINITE : 0);
  }
}

InterruptGuard::~InterruptGuard() {
  // Only the outermost guard frees the state; from then on a waiting LockOutGuards can take it.
  if (--g_guardDepth == 0) g_guardState.store(0);
}

// Waits until no guard is held, then takes the state for good: nothing sets 2 back to 0. Called on
// the thread that holds a guard, it would wait forever.
void LockOutGuards() {
  for (;;) {
    int expected = 0;
    if (g_guardState.compare_exchange_strong(expected, 2)) return;
    // A second Ctrl+C while the first one's rollback runs: that rollback
    // ends the process; two at once would share its path buffers.
    if (expected == 2) Sleep(INFINITE);
    Sleep(1);
  }
}

ErrorCode InjectedErrorCode(std::string_view step) {
  // "write" gets a code that IsDiskFull accepts, so that branch can be exercised too; other steps
  // look like a refused access.
  return step == "write" ? ERROR_DISK_FULL : ERROR_ACCESS_DENIED;
}

void SimulateInterrupt() {
  // Runs the handler on a second thread, as a real Ctrl+C does, so the guards behave the same way.
  // The wait normally ends with the process; the last line covers a thread that could not be
  // created.
  HANDLE thread = CreateThread(nullptr, 0, SimulatedInterruptThread, nullptr, 0, nullptr);
  if (thread != nullptr) WaitForSingleObject(thread, INFINITE);
  EndProcessNow(130);
}

}  // namespace os
