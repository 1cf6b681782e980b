/*
 * Finishes extracted files and makes symbolic links on Windows. Finish takes the handle out of the
 * EntryFile, grows the file if fewer bytes were written than asked, then sets times, read-only
 * mark and stamp in that order, so the stamp reads the times just stored. A link is tried with the
 * unprivileged flag first and again without it if the system rejects the flag. Failures of times
 * and attributes are ignored, while failures to grow the file or make a link reach the caller.
 */
#include "engine/os/entry_output.h"

#include "engine/os/entry_output_windows.h"

#include <windows.h>

#include <memory>
#include <type_traits>

namespace os {

namespace {

struct HandleClose {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleClose>;

ErrorCode LastErrorCode() { return static_cast<ErrorCode>(GetLastError()); }

// Reads the thread's last error, so no other system call may come between the failed one and this.
// `error` is set for Taken as well as Failed.
Made Outcome(bool ok, ErrorCode& error) {
  if (ok) return Made::Made;
  error = LastErrorCode();
  return IsNameTaken(error) ? Made::Taken : Made::Failed;
}

// The disk writer's conversion: 100 ns units since 1601, at microseconds.
FILETIME FileTimeOf(const StoredTime& time, std::int64_t fallback_seconds) {
  const std::int64_t seconds = time.set ? time.seconds : fallback_seconds;
  const std::int64_t nanoseconds = time.set ? time.nanoseconds : 0;
  ULARGE_INTEGER value;
  // The large constant is 1970 counted from 1601. One second and 1234567 ns after 1970 add
  // 10000000 + 12340 units: the division drops the last 567 ns.
  value.QuadPart = static_cast<ULONGLONG>(seconds * 10000000LL + 116444736000000000LL + (nanoseconds / 1000) * 10);
  FILETIME at;
  at.dwLowDateTime = value.LowPart;
  at.dwHighDateTime = value.HighPart;
  return at;
}

}  // namespace

void SetStoredTimes(HANDLE handle, const StoredMeta& meta) {
  if (!meta.accessed.set && !meta.modified.set && !meta.created.set) return;
  const FILETIME accessed = FileTimeOf(meta.accessed, meta.run_start);
  const FILETIME modified = FileTimeOf(meta.modified, meta.run_start);
  const FILETIME created = FileTimeOf(meta.created, meta.run_start);
  (void)SetFileTime(handle, meta.created.set ? &created : nullptr, &accessed, &modified);
}

void MarkReadOnlyUnlessWritable(HANDLE handle, const StoredMeta& meta) {
  if (meta.mode & 0200) return;
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) return;
  // Times of 0 are left as they are: the stored ones were just set.
  basic.CreationTime.QuadPart = 0;
  basic.LastAccessTime.QuadPart = 0;
  basic.LastWriteTime.QuadPart = 0;
  basic.ChangeTime.QuadPart = 0;
  // FILE_ATTRIBUTE_NORMAL is valid only on its own, so it goes before the read-only bit is added;
  // the other attributes stay.
  basic.FileAttributes = (basic.FileAttributes & ~FILE_ATTRIBUTE_NORMAL) | FILE_ATTRIBUTE_READONLY;
  (void)SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
}

Made CreateSymlinkAt(const std::wstring& wide, const std::string& target, LinkTo to, ErrorCode& error) {
  std::wstring wide_target = Utf8ToWide(target);
  for (wchar_t& c : wide_target) {
    if (c == L'/') c = L'\\';
  }
  bool folder = to == LinkTo::Folder;
  if (to == LinkTo::AsTheTextSays && !wide_target.empty()) {
    const std::size_t cut = wide_target.find_last_of(L'\\');
    const std::wstring last = cut == std::wstring::npos ? wide_target : wide_target.substr(cut + 1);
    // After the slashes are turned, "a/b/" leaves an empty last part and "a/.." leaves "..", both
    // folders; "../lib" leaves "lib" and becomes a file link. The target is never looked up.
    folder = last.empty() || last == L"." || last == L"..";
  }
  const DWORD kind = folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
  constexpr DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  if (CreateSymbolicLinkW(wide.c_str(), wide_target.c_str(), kind | kUnprivileged)) return Made::Made;
  // Systems before developer mode know no such flag.
  if (GetLastError() == ERROR_INVALID_PARAMETER) {
    return Outcome(CreateSymbolicLinkW(wide.c_str(), wide_target.c_str(), kind) != 0, error);
  }
  return Outcome(false, error);
}

EntryFile::~EntryFile() {
  if (handle_ != kNoHandle) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

void EntryFile::Abandon() {
  if (handle_ != kNoHandle) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = kNoHandle;
}

bool EntryFile::Finish(std::int64_t size, const StoredMeta& meta, ErrorCode& error, FileStamp* stamp) {
  // From here the local owner closes the handle on every return, failed ones included, and the
  // destructor or Abandon finds nothing left to close.
  OwnedHandle held(reinterpret_cast<HANDLE>(handle_));
  handle_ = kNoHandle;
  // With 4096 bytes written and a size of 10000 the end moves to 10000; a size at or below 4096
  // never shortens the file.
  if (size > written_) {
    LARGE_INTEGER at;
    at.QuadPart = size;
    if (!SetFilePointerEx(held.get(), at, nullptr, FILE_BEGIN) || !SetEndOfFile(held.get())) {
      error = LastErrorCode();
      return false;
    }
  }
  SetStoredTimes(held.get(), meta);
  // Through the handle: a file made in a held folder has no path to look up.
  MarkReadOnlyUnlessWritable(held.get(), meta);
  if (stamp != nullptr) StampOfHandle(reinterpret_cast<std::intptr_t>(held.get()), stamp->created, stamp->written);
  return true;
}

bool MakesSpecialFiles() { return false; }

}  // namespace os
