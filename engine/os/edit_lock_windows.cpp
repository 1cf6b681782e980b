#include "engine/os/edit_lock.h"

#include "engine/os/file_identity.h"

#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace os {

namespace {

struct HandleClose {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleClose>;

OwnedHandle Owned(HANDLE handle) { return OwnedHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle); }

// The whole content of a lock of this program, written before the lock
// takes its name: a file of the user's under that name is never one.
constexpr char kLockMark[] = "Quorbit Zip edit lock\r\n";
constexpr DWORD kLockMarkSize = sizeof(kLockMark) - 1;
// The byte the holder locks lies behind the mark, so that a waiter can
// still read the mark while the lock is held.
constexpr DWORD kLockedByte = kLockMarkSize;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool IsMissing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

std::wstring WithBackslashes(std::wstring path) {
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  return path;
}

bool HasLongPrefix(const std::wstring& path) { return path.rfind(L"\\\\?\\", 0) == 0; }

// The archive's path made full (GetFullPathNameW, which also drops a
// trailing dot or space as every open does) and long (GetLongPathNameW,
// which spells out short 8.3 names), without opening the archive: every
// name that reaches one archive gives one lock. A "\\?\" path is taken as
// the system takes it, literally.
std::string LockNameOf(const std::string& archive) {
  std::wstring path = WithBackslashes(Utf8ToWide(archive));
  if (!HasLongPrefix(path)) {
    const DWORD need = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    std::wstring full(need, L'\0');
    const DWORD got = need == 0 ? 0 : GetFullPathNameW(path.c_str(), need, full.data(), nullptr);
    if (got != 0 && got < need) path.assign(full.data(), got);
  }
  // GetLongPathNameW takes a long path only behind "\\?\".
  const bool prefixed = !HasLongPrefix(path) && path.size() >= MAX_PATH - 12;
  std::wstring asked = path;
  if (prefixed) asked = path.rfind(L"\\\\", 0) == 0 ? L"\\\\?\\UNC\\" + path.substr(2) : L"\\\\?\\" + path;
  const DWORD need = GetLongPathNameW(asked.c_str(), nullptr, 0);
  std::wstring spelled(need, L'\0');
  const DWORD got = need == 0 ? 0 : GetLongPathNameW(asked.c_str(), spelled.data(), need);
  if (got != 0 && got < need) {
    spelled.resize(got);
    if (prefixed && spelled.rfind(L"\\\\?\\UNC\\", 0) == 0) spelled = L"\\\\" + spelled.substr(8);
    else if (prefixed && HasLongPrefix(spelled)) spelled = spelled.substr(4);
    path = spelled;
  }
  return WideToUtf8(path) + ".qb-lock";
}

bool LockByte(HANDLE file) {
  OVERLAPPED at{};
  at.Offset = kLockedByte;
  return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

// Whether the open file holds the mark and nothing else.
bool HoldsTheMark(HANDLE file) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size) || size.QuadPart != kLockMarkSize) return false;
  char content[kLockMarkSize];
  DWORD got = 0;
  OVERLAPPED at{};
  return ReadFile(file, content, kLockMarkSize, &got, &at) && got == kLockMarkSize &&
         std::memcmp(content, kLockMark, kLockMarkSize) == 0;
}

// Moves the open file to `name` unless something stands there (through the
// handle, so that the system's deletion on close follows it).
bool MoveHandleTo(HANDLE file, const std::wstring& name, DWORD& code) {
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::memcpy(rename->FileName, name.c_str(), name.size() * sizeof(wchar_t));
  if (SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(buffer.size()))) return true;
  code = GetLastError();
  return false;
}

// A new lock is made under a name of its own beside the archive, marked and
// locked there, and only then moved to the lock's name (never over anything):
// no run ever meets a lock without its mark. Only its maker asks the system
// to delete it on close, which the system does however the maker ends.
EditLockTry MakeLock(const std::string& lockName, OwnedHandle& held, ErrorCode& error) {
  OwnedHandle made;
  for (int n = 0;; ++n) {
    std::string madeName = lockName;
    madeName.append("-").append(std::to_string(ProcessId()));
    if (n > 0) madeName.append("-").append(std::to_string(n));
    made = Owned(CreateFileW(WidePath(madeName).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (made) break;
    const DWORD code = GetLastError();
    if (!IsNameTaken(code) || n == 99) {
      error = code;
      return EditLockTry::Failed;
    }
  }
  if (!WriteAll(reinterpret_cast<std::intptr_t>(made.get()), kLockMark, kLockMarkSize, error)) return EditLockTry::Failed;
  if (!LockByte(made.get())) {
    error = GetLastError();
    return EditLockTry::Failed;
  }
  DWORD code = 0;
  if (!MoveHandleTo(made.get(), WidePath(lockName), code)) {
    // Another run's lock took the name first.
    if (IsNameTaken(code) || code == ERROR_ACCESS_DENIED) return EditLockTry::Busy;
    error = code;
    return EditLockTry::Failed;
  }
  held = std::move(made);
  return EditLockTry::Held;
}

// Opens a lock that stands at its name, only to wait on it: a waiter never
// asks for its deletion, and takes nothing that lacks the mark.
EditLockTry JoinLock(const std::string& lockName, OwnedHandle& held, ErrorCode& error) {
  const std::wstring wideLock = WidePath(lockName);
  OwnedHandle opened = Owned(
      CreateFileW(wideLock.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!opened) {
    const DWORD code = GetLastError();
    if (IsMissing(code)) return EditLockTry::Busy;  // gone meanwhile: made anew on the next try
    if (code == ERROR_ACCESS_DENIED) {
      // Either on its way out (then nothing opens it) or a file that this
      // user may not read, which no lock of this program is.
      if (!Owned(CreateFileW(wideLock.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT, nullptr)))
        return EditLockTry::Busy;
      return EditLockTry::InTheWay;
    }
    if (code == ERROR_SHARING_VIOLATION) return EditLockTry::InTheWay;  // every run shares its lock every way
    error = code;
    return EditLockTry::Failed;
  }
  if (!HoldsTheMark(opened.get())) return EditLockTry::InTheWay;
  if (!LockByte(opened.get())) {
    const DWORD code = GetLastError();
    if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return EditLockTry::Busy;
    error = code;
    return EditLockTry::Failed;
  }
  // Its maker may have ended just now: its lock is then on its way out, and
  // the next try makes a new one.
  FileIdentity ofHandle, ofName;
  if (!IdentityOfHandle(reinterpret_cast<std::intptr_t>(opened.get()), ofHandle) || !IdentityOfPath(lockName, ofName) ||
      !(ofHandle == ofName))
    return EditLockTry::Busy;
  // A marked lock no run holds: one left behind by a system that went down
  // during an edit. It serves again, and stays.
  held = std::move(opened);
  return EditLockTry::Held;
}

}  // namespace

EditLockTry EditLock::TryTake(const std::string& archive, ErrorCode& error) {
  Release();
  inTheWay_.clear();
  // As natively, where the archive itself is what is locked: an archive that
  // is not there is not edited. Looked at without opening it: a handle of a
  // waiter's, however brief, would make the holder's replacement fail.
  if (GetFileAttributesW(WidePath(archive).c_str()) == INVALID_FILE_ATTRIBUTES) {
    error = GetLastError();
    return EditLockTry::Failed;
  }
  const std::string lockName = LockNameOf(archive);
  const DWORD attributes = GetFileAttributesW(WidePath(lockName).c_str());
  OwnedHandle held;
  EditLockTry outcome = EditLockTry::Failed;
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    if (IsMissing(code)) {
      outcome = MakeLock(lockName, held, error);
    } else if (code == ERROR_ACCESS_DENIED) {
      // A lock whose last holder closed it is on its way out and cannot
      // even be looked at until it is gone.
      outcome = EditLockTry::Busy;
    } else {
      error = code;
    }
  } else if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
    outcome = EditLockTry::InTheWay;
  } else {
    outcome = JoinLock(lockName, held, error);
  }
  if (outcome == EditLockTry::InTheWay) inTheWay_ = lockName;
  if (outcome == EditLockTry::Held) {
    handle_ = reinterpret_cast<std::intptr_t>(held.release());
    lockFile_ = lockName;
  }
  return outcome;
}

void EditLock::Release() {
  if (handle_ != kNoHandle) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = kNoHandle;
  lockFile_.clear();
}

}  // namespace os
