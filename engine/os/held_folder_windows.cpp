// Windows side of the held folders: one handle per folder, and every folder,
// file, link, move and removal made relative to it through the native calls
// (NtCreateFile with RootDirectory, NtSetInformationFile), so that no path is
// looked up again once its folder is held.
#include "engine/os/held_folder.h"

#include "engine/os/entry_output_windows.h"

#include <windows.h>
#include <winternl.h>
// HeldFolder::CreateFile is no Win32 call; the Win32 one is named CreateFileW here.
#undef CreateFile

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

// ntdll's directory query, which mingw-w64's winternl.h does not declare.
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE file, HANDLE event, PIO_APC_ROUTINE apc, PVOID apc_context,
                                               PIO_STATUS_BLOCK io, PVOID information, ULONG length,
                                               FILE_INFORMATION_CLASS information_class, BOOLEAN single_entry,
                                               PUNICODE_STRING file_name, BOOLEAN restart_scan);

namespace os {

namespace {

struct HandleClose {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleClose>;

HANDLE AsHandle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

constexpr NTSTATUS kNoSuchFile = static_cast<NTSTATUS>(0xC000000F);
constexpr NTSTATUS kNameNotFound = static_cast<NTSTATUS>(0xC0000034);
constexpr NTSTATUS kPathNotFound = static_cast<NTSTATUS>(0xC000003A);
constexpr NTSTATUS kNotADirectory = static_cast<NTSTATUS>(0xC0000103);

bool Succeeded(NTSTATUS status) { return status >= 0; }
bool IsMissing(NTSTATUS status) {
  return status == kNameNotFound || status == kPathNotFound || status == kNoSuchFile;
}
// The Win32 code the engine's messages, IsNameTaken and IsDiskFull know.
ErrorCode ErrorOfStatus(NTSTATUS status) { return static_cast<ErrorCode>(RtlNtStatusToDosError(status)); }

// Whether two identities are of one file. Wine cannot tell the volume of a
// file whose held folder was moved (its serial number is then 0); every
// file below one held folder is on that folder's volume, so the index
// decides there.
bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.file == b.file && a.time == b.time && (a.volume == b.volume || a.volume == 0 || b.volume == 0);
}

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A held folder: listed and passed through, nothing more.
constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
// An entry file, as EntryFile::Create opens it by path.
constexpr ACCESS_MASK kEntryFileAccess = GENERIC_WRITE | FILE_READ_ATTRIBUTES;
constexpr ACCESS_MASK kAttributeAccess = FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;

// A name of one component: the held folder's guarantee holds only when no
// name walks through or out of it.
bool IsOneComponent(const std::wstring& name) {
  return !name.empty() && name.size() <= 32767 && name != L"." && name != L".." &&
         name.find_first_of(L"\\/") == std::wstring::npos;
}

struct HowToOpen {
  ACCESS_MASK access;
  ULONG disposition;  // FILE_OPEN, FILE_CREATE or FILE_OVERWRITE_IF
  ULONG options;      // FILE_DIRECTORY_FILE, FILE_NON_DIRECTORY_FILE, FILE_OPEN_REPARSE_POINT
  ULONG share = kShareAll;
};

// One NtCreateFile of `name` in `folder` (the folder itself for an empty
// name), synchronous, names compared as Windows compares them.
NTSTATUS OpenRelative(HANDLE folder, const std::wstring& name, const HowToOpen& how, OwnedHandle& opened) {
  UNICODE_STRING object_name;
  object_name.Buffer = const_cast<PWSTR>(name.c_str());
  object_name.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  object_name.MaximumLength = object_name.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &object_name, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE raw = nullptr;
  const NTSTATUS status =
      NtCreateFile(&raw, how.access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, how.share,
                   how.disposition, how.options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (Succeeded(status)) opened.reset(raw);
  return status;
}

// Opens `name` in `folder` as it stands (a link as itself) and keeps the
// handle only when it is the file of identity `expected`.
bool OpenIfOwn(HANDLE folder, const std::wstring& name, const HowToOpen& how, const FileIdentity& expected,
               OwnedHandle& held, bool& mismatch, ErrorCode& error) {
  mismatch = false;
  if (!IsOneComponent(name)) {
    error = ERROR_INVALID_NAME;
    return false;
  }
  const NTSTATUS status = OpenRelative(folder, name, how, held);
  if (!Succeeded(status)) {
    error = ErrorOfStatus(status);
    return false;
  }
  FileIdentity found;
  if (!IdentityOfHandle(reinterpret_cast<std::intptr_t>(held.get()), found)) {
    error = static_cast<ErrorCode>(GetLastError());
    held.reset();
    return false;
  }
  if (!SameFile(found, expected)) {
    mismatch = true;
    held.reset();
    return false;
  }
  return true;
}

// What an open handle holds, a reparse point taken as itself.
struct HandleKind {
  bool read = false;
  bool folder = false;
  bool link = false;  // a name-surrogate reparse point: a symbolic link or junction
};
HandleKind KindOfHandle(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO tag;
  HandleKind kind;
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return kind;
  kind.read = true;
  kind.folder = (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  kind.link = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag.ReparseTag);
  return kind;
}

// The object name of an open handle in its "\\?\" form, where the system
// names it by drive ("\??\Z:\..."); empty otherwise.
std::wstring DriveNameOf(HANDLE handle) {
  std::vector<ULONGLONG> buffer((sizeof(OBJECT_NAME_INFORMATION) + 65536) / sizeof(ULONGLONG) + 1);
  ULONG needed = 0;
  if (!Succeeded(NtQueryObject(handle, ObjectNameInformation, buffer.data(),
                               static_cast<ULONG>(buffer.size() * sizeof(ULONGLONG)), &needed))) {
    return {};
  }
  const auto* info = reinterpret_cast<const OBJECT_NAME_INFORMATION*>(buffer.data());
  std::wstring name(info->Name.Buffer, info->Name.Length / sizeof(wchar_t));
  if (name.rfind(L"\\??\\", 0) != 0) return {};
  name[1] = L'\\';
  return name;
}

// The path the system has for an open handle, normalised; empty when it
// cannot be had.
std::wstring FinalPathOf(HANDLE handle) {
  std::wstring final(32768, L'\0');
  const DWORD got = GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (got > 0 && got < final.size()) {
    final.resize(got);
    return final;
  }
  // Wine's call tells no path longer than MAX_PATH (ERROR_MORE_DATA whatever
  // the buffer); the object name it is made from, asked for with room, is
  // that path with "\??\" in front.
  if (GetLastError() != ERROR_MORE_DATA) return {};
  final = DriveNameOf(handle);
  if (final.empty()) SetLastError(ERROR_MORE_DATA);
  return final;
}

std::wstring Below(const std::wstring& folder, const std::wstring& name) {
  return folder.empty() || folder.back() == L'\\' ? folder + name : folder + L'\\' + name;
}

bool SameText(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

std::string PathBelow(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}

bool InjectedCreateFault(ErrorCode& error) {
  if (!FaultHit("create")) return false;
  error = InjectedErrorCode("create");
  return true;
}

// Clears a read-only mark through the handle; true when one was cleared.
bool ClearReadOnly(HANDLE handle) {
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) return false;
  if ((basic.FileAttributes & FILE_ATTRIBUTE_READONLY) == 0) return false;
  basic.CreationTime.QuadPart = basic.LastAccessTime.QuadPart = 0;  // 0: left as they are
  basic.LastWriteTime.QuadPart = basic.ChangeTime.QuadPart = 0;
  basic.FileAttributes &= ~FILE_ATTRIBUTE_READONLY;
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) != 0;
}

void PutBackReadOnly(HANDLE handle) {
  StoredMeta read_only;
  read_only.mode = 0444;
  MarkReadOnlyUnlessWritable(handle, read_only);
}

// Removes what stands at `name` in `folder` (a link as itself; a folder only
// when empty). True when nothing stands there afterwards.
bool RemoveRelative(HANDLE folder, const std::wstring& name, bool injectable) {
  OwnedHandle held;
  const NTSTATUS status =
      OpenRelative(folder, name, {DELETE | kAttributeAccess, FILE_OPEN, FILE_OPEN_REPARSE_POINT}, held);
  if (IsMissing(status)) return true;
  if (!Succeeded(status)) return false;
  if (injectable && FaultHit("remove-own")) return false;
  const bool cleared = ClearReadOnly(held.get());
  FILE_DISPOSITION_INFO disposition;
  disposition.DeleteFile = TRUE;
  if (SetFileInformationByHandle(held.get(), FileDispositionInfo, &disposition, sizeof disposition)) return true;
  if (cleared) PutBackReadOnly(held.get());
  return false;
}

// NtSetInformationFile's link and rename records: a fixed head and the new
// name, relative to the folder handle `into`, never replacing.
std::vector<std::byte> NameRecord(HANDLE into, const std::wstring& name) {
  static_assert(offsetof(FILE_LINK_INFORMATION, FileName) == offsetof(FILE_RENAME_INFORMATION, FileName));
  const std::size_t head = offsetof(FILE_LINK_INFORMATION, FileName);
  const std::size_t bytes = name.size() * sizeof(wchar_t);
  std::vector<std::byte> record(head + bytes + sizeof(wchar_t));
  auto* link = reinterpret_cast<FILE_LINK_INFORMATION*>(record.data());
  link->ReplaceIfExists = FALSE;
  link->RootDirectory = into;
  link->FileNameLength = static_cast<ULONG>(bytes);
  std::memcpy(record.data() + head, name.data(), bytes);
  // Never shorter than the structure itself: Wine refuses a record of a
  // one-character name cut to its name's length as an invalid parameter.
  record.resize(std::max(head + bytes, sizeof(FILE_LINK_INFORMATION)));
  return record;
}

// What stands at a whole path, a final link taken as itself; empty when
// nothing can be opened there.
OwnedHandle OpenByPath(const std::wstring& wide, ACCESS_MASK access) {
  HANDLE raw = CreateFileW(wide.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  return OwnedHandle(raw == INVALID_HANDLE_VALUE ? nullptr : raw);
}

// The identity of what stands at `name` in `folder`, a link as itself.
bool IdentityRelative(HANDLE folder, const std::wstring& name, FileIdentity& identity) {
  OwnedHandle held;
  const NTSTATUS status = OpenRelative(folder, name, {FILE_READ_ATTRIBUTES, FILE_OPEN, FILE_OPEN_REPARSE_POINT}, held);
  return Succeeded(status) && IdentityOfHandle(reinterpret_cast<std::intptr_t>(held.get()), identity);
}

// The end of a move made as a second name: the new name is checked to be
// the moved file (Wine makes it by the file's path), then the first name,
// open as `moving`, goes; on any failure the second name is taken back.
bool DropFirstName(HANDLE moving, HANDLE into, const std::wstring& to, ErrorCode& error) {
  FileIdentity moved, got;
  const bool same = IdentityOfHandle(reinterpret_cast<std::intptr_t>(moving), moved) &&
                    IdentityRelative(into, to, got) && SameFile(moved, got);
  if (!same) {
    (void)RemoveRelative(into, to, false);
    error = ERROR_FILE_INVALID;
    return false;
  }
  // A read-only mark keeps a name from going; it is the file's, so it is
  // put back once the first name is gone.
  const bool cleared = ClearReadOnly(moving);
  FILE_DISPOSITION_INFO disposition;
  disposition.DeleteFile = TRUE;
  const bool dropped = SetFileInformationByHandle(moving, FileDispositionInfo, &disposition, sizeof disposition) != 0;
  if (!dropped) error = static_cast<ErrorCode>(GetLastError());
  if (cleared) PutBackReadOnly(moving);
  if (!dropped) (void)RemoveRelative(into, to, false);
  return dropped;
}

bool HasWildcard(const std::wstring& name) { return name.find_first_of(L"*?<>\"") != std::wstring::npos; }

}  // namespace

bool StampOfHandle(std::intptr_t handle, std::uint64_t& created, std::uint64_t& written) {
  FILETIME creation, last_write;
  if (!GetFileTime(AsHandle(handle), &creation, nullptr, &last_write)) return false;
  created = (static_cast<std::uint64_t>(creation.dwHighDateTime) << 32) | creation.dwLowDateTime;
  written = (static_cast<std::uint64_t>(last_write.dwHighDateTime) << 32) | last_write.dwLowDateTime;
  return true;
}

void HeldFolder::Close() {
  if (handle_ != kNoHandle) CloseHandle(AsHandle(handle_));
  handle_ = kNoHandle;
}

bool HeldFolder::Open(const std::string& path, ErrorCode& error) {
  Close();
  HANDLE raw = CreateFileW(WidePath(path).c_str(), kFolderAccess | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (raw == INVALID_HANDLE_VALUE) {
    error = static_cast<ErrorCode>(GetLastError());
    return false;
  }
  OwnedHandle held(raw);
  if (!KindOfHandle(held.get()).folder) {
    error = ERROR_DIRECTORY;
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(held.release());
  path_ = path;
  return true;
}

ChildKind HeldFolder::OpenFolder(const std::string& name, HeldFolder& child, ErrorCode& error) const {
  const std::wstring wide = Utf8ToWide(name);
  if (!IsOneComponent(wide)) {
    error = ERROR_INVALID_NAME;
    return ChildKind::Failed;
  }
  OwnedHandle held;
  const NTSTATUS status = OpenRelative(AsHandle(handle_), wide,
                                       {kFolderAccess, FILE_OPEN, FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT}, held);
  if (IsMissing(status)) return ChildKind::Missing;
  if (status == kNotADirectory) return KindOf(name) == NoFollowKind::Link ? ChildKind::Link : ChildKind::Other;
  if (!Succeeded(status)) {
    error = ErrorOfStatus(status);
    return ChildKind::Failed;
  }
  const HandleKind kind = KindOfHandle(held.get());
  if (!kind.read) {
    error = static_cast<ErrorCode>(GetLastError());
    return ChildKind::Failed;
  }
  if (kind.link) return ChildKind::Link;
  if (!kind.folder) return ChildKind::Other;
  // Wine shows a Unix symbolic link as a plain folder: only its final path
  // tells that it leads elsewhere. The name is compared in its long form
  // (a short 8.3 name or a case twin may reach the folder).
  const std::wstring reached = FinalPathOf(held.get());
  const std::wstring parent = FinalPathOf(AsHandle(handle_));
  if (reached.empty() || parent.empty()) {
    error = static_cast<ErrorCode>(GetLastError());
    if (error == 0) error = ERROR_PATH_NOT_FOUND;
    return ChildKind::Failed;
  }
  if (!SameText(reached, Below(parent, wide))) {
    std::string spelled;
    if (!SpellingOf(name, spelled) || !SameText(reached, Below(parent, Utf8ToWide(spelled)))) return ChildKind::Link;
  }
  child.Close();
  child.handle_ = reinterpret_cast<std::intptr_t>(held.release());
  child.path_ = PathBelow(path_, name);
  return ChildKind::Folder;
}

Made HeldFolder::MakeFolder(const std::string& name, HeldFolder& child, ErrorCode& error) const {
  if (InjectedCreateFault(error)) return Made::Failed;
  const std::wstring wide = Utf8ToWide(name);
  if (!IsOneComponent(wide)) {
    error = ERROR_INVALID_NAME;
    return Made::Failed;
  }
  OwnedHandle held;
  const NTSTATUS status = OpenRelative(AsHandle(handle_), wide,
                                       {kFolderAccess, FILE_CREATE, FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT}, held);
  if (!Succeeded(status)) {
    error = ErrorOfStatus(status);
    return IsNameTaken(error) ? Made::Taken : Made::Failed;
  }
  child.Close();
  child.handle_ = reinterpret_cast<std::intptr_t>(held.release());
  child.path_ = PathBelow(path_, name);
  return Made::Made;
}

NoFollowKind HeldFolder::KindOf(const std::string& name) const {
  const std::wstring wide = Utf8ToWide(name);
  if (!IsOneComponent(wide)) return NoFollowKind::Unknown;
  OwnedHandle held;
  const NTSTATUS status =
      OpenRelative(AsHandle(handle_), wide, {FILE_READ_ATTRIBUTES, FILE_OPEN, FILE_OPEN_REPARSE_POINT}, held);
  if (IsMissing(status)) return NoFollowKind::Missing;
  if (!Succeeded(status)) return NoFollowKind::Unknown;
  const HandleKind kind = KindOfHandle(held.get());
  if (!kind.read) return NoFollowKind::Unknown;
  if (kind.link) return NoFollowKind::Link;
  return kind.folder ? NoFollowKind::Folder : NoFollowKind::Other;
}

bool HeldFolder::IdentityOf(const std::string& name, FileIdentity& identity) const {
  const std::wstring wide = Utf8ToWide(name);
  if (!IsOneComponent(wide)) return false;
  return IdentityRelative(AsHandle(handle_), wide, identity);
}

bool HeldFolder::Identity(FileIdentity& identity) const { return IdentityOfHandle(handle_, identity); }

Made HeldFolder::CreateFile(const std::string& name, EntryFile& file, ErrorCode& error) const {
  if (InjectedCreateFault(error)) return Made::Failed;
  const std::wstring wide = Utf8ToWide(name);
  if (!IsOneComponent(wide)) {
    error = ERROR_INVALID_NAME;
    return Made::Failed;
  }
  // FILE_CREATE fails at any name that stands, a link or reparse point
  // included; under Wine also at a dangling Unix link it shows as nothing.
  OwnedHandle held;
  const NTSTATUS status = OpenRelative(
      AsHandle(handle_), wide,
      {kEntryFileAccess, FILE_CREATE, FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, FILE_SHARE_READ}, held);
  if (!Succeeded(status)) {
    error = ErrorOfStatus(status);
    return IsNameTaken(error) ? Made::Taken : Made::Failed;
  }
  file.Abandon();
  file.Hold(reinterpret_cast<std::intptr_t>(held.release()), PathBelow(path_, name));
  return Made::Made;
}

Made HeldFolder::CreateUnnamedFile(EntryFile&, ErrorCode& error) const {
  // Windows makes no file without a name: the run writes under one of its own.
  error = ERROR_NOT_SUPPORTED;
  return Made::Failed;
}

bool HeldFolder::NameUnnamedFile(const EntryFile&, const std::string&, ErrorCode& error) const {
  error = ERROR_NOT_SUPPORTED;
  return false;
}

bool HeldFolder::OpenOwnFile(const std::string& name, const FileIdentity& expected, EntryFile& file, bool& mismatch,
                             ErrorCode& error) const {
  // Opened as it stands, a link as itself, and emptied only once it is known
  // to be the run's file.
  OwnedHandle held;
  if (!OpenIfOwn(AsHandle(handle_), Utf8ToWide(name),
                 {kEntryFileAccess, FILE_OPEN, FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, FILE_SHARE_READ},
                 expected, held, mismatch, error)) {
    return false;
  }
  FILE_END_OF_FILE_INFO end;
  end.EndOfFile.QuadPart = 0;
  if (!SetFileInformationByHandle(held.get(), FileEndOfFileInfo, &end, sizeof end)) {
    error = static_cast<ErrorCode>(GetLastError());
    return false;
  }
  file.Abandon();
  file.Hold(reinterpret_cast<std::intptr_t>(held.release()), PathBelow(path_, name));
  return true;
}

bool HeldFolder::OpenLinkSource(const std::string& name, const FileIdentity& expected, EntryFile& source,
                                bool& mismatch, ErrorCode& error) const {
  OwnedHandle held;
  if (!OpenIfOwn(AsHandle(handle_), Utf8ToWide(name), {kAttributeAccess, FILE_OPEN, FILE_OPEN_REPARSE_POINT}, expected,
                 held, mismatch, error)) {
    return false;
  }
  source.Abandon();
  source.Hold(reinterpret_cast<std::intptr_t>(held.release()), PathBelow(path_, name));
  return true;
}

Made HeldFolder::MakeSymlink(const std::string& name, const std::string& target, LinkTo to, ErrorCode& error) const {
  if (InjectedCreateFault(error)) return Made::Failed;
  const std::wstring wide = Utf8ToWide(name);
  if (!IsOneComponent(wide)) {
    error = ERROR_INVALID_NAME;
    return Made::Failed;
  }
  // No call makes a symbolic link relative to a handle (Wine has no
  // FSCTL_SET_REPARSE_POINT either): it is made by the held folder's path
  // as the system has it now, and then looked at through the handle.
  const std::wstring folder = FinalPathOf(AsHandle(handle_));
  if (folder.empty()) {
    error = static_cast<ErrorCode>(GetLastError());
    return Made::Failed;
  }
  const std::wstring at = Below(folder, wide);
  const Made made = CreateSymlinkAt(at, target, to, error);
  if (made != Made::Made) return made;

  OwnedHandle here;
  const NTSTATUS status =
      OpenRelative(AsHandle(handle_), wide, {FILE_READ_ATTRIBUTES, FILE_OPEN, FILE_OPEN_REPARSE_POINT}, here);
  OwnedHandle by_path = OpenByPath(at, FILE_READ_ATTRIBUTES);
  // Wine reports success and makes nothing: nothing stands anywhere.
  if (IsMissing(status) && !by_path) return Made::Made;
  FileIdentity in_folder, at_path;
  const bool same = Succeeded(status) && by_path &&
                    IdentityOfHandle(reinterpret_cast<std::intptr_t>(here.get()), in_folder) &&
                    IdentityOfHandle(reinterpret_cast<std::intptr_t>(by_path.get()), at_path) &&
                    SameFile(in_folder, at_path);
  if (same) {
    if (KindOfHandle(here.get()).link) return Made::Made;
    // What stands there is no link of this run: Wine's call reports success
    // even where the name is taken.
    error = ERROR_ALREADY_EXISTS;
    return Made::Taken;
  }
  // The path led elsewhere than the held folder (it was moved, or a link
  // put on its way, in between): the link made there is taken back.
  if (by_path && KindOfHandle(by_path.get()).link) {
    by_path.reset();
    OwnedHandle removable = OpenByPath(at, DELETE);
    FILE_DISPOSITION_INFO disposition;
    disposition.DeleteFile = TRUE;
    if (removable) {
      (void)SetFileInformationByHandle(removable.get(), FileDispositionInfo, &disposition, sizeof disposition);
    }
  }
  error = ERROR_FILE_INVALID;
  return Made::Failed;
}

Made HeldFolder::MakeHardLink(const EntryFile& source, const std::string& name, ErrorCode& error) const {
  if (InjectedCreateFault(error)) return Made::Failed;
  const std::wstring wide = Utf8ToWide(name);
  if (!IsOneComponent(wide)) {
    error = ERROR_INVALID_NAME;
    return Made::Failed;
  }
  std::vector<std::byte> record = NameRecord(AsHandle(handle_), wide);
  IO_STATUS_BLOCK io{};
  const NTSTATUS status = NtSetInformationFile(AsHandle(source.Handle()), &io, record.data(),
                                               static_cast<ULONG>(record.size()), FileLinkInformation);
  if (!Succeeded(status)) {
    error = ErrorOfStatus(status);
    return IsNameTaken(error) ? Made::Taken : Made::Failed;
  }
  // Wine makes the link by the source's path, not its handle: where another
  // file took that path meanwhile, the new name is one of that file, and is
  // taken back.
  FileIdentity wanted, got;
  if (source.Identity(wanted) && IdentityOf(name, got) && SameFile(wanted, got)) return Made::Made;
  (void)RemoveRelative(AsHandle(handle_), wide, false);
  error = ERROR_FILE_INVALID;
  return Made::Failed;
}

Made HeldFolder::MakeSpecial(const std::string&, std::uint32_t, std::uint64_t, ErrorCode& error) const {
  if (InjectedCreateFault(error)) return Made::Failed;
  error = ERROR_NOT_SUPPORTED;
  return Made::Failed;
}

bool HeldFolder::MoveNoReplace(const std::string& from, const HeldFolder& into, const std::string& to,
                               ErrorCode& error) const {
  if (FaultHit("move")) {
    error = InjectedErrorCode("move");
    return false;
  }
  const std::wstring wide_from = Utf8ToWide(from);
  const std::wstring wide_to = Utf8ToWide(to);
  if (!IsOneComponent(wide_from) || !IsOneComponent(wide_to)) {
    error = ERROR_INVALID_NAME;
    return false;
  }
  OwnedHandle moving;
  NTSTATUS status = OpenRelative(AsHandle(handle_), wide_from,
                                 {DELETE | kAttributeAccess, FILE_OPEN, FILE_OPEN_REPARSE_POINT}, moving);
  if (!Succeeded(status)) {
    error = ErrorOfStatus(status);
    return false;
  }
  std::vector<std::byte> record = NameRecord(AsHandle(into.handle_), wide_to);
  IO_STATUS_BLOCK io{};
  if (!KindOfHandle(moving.get()).folder) {
    // Wine renames over a Unix link that leads nowhere (it shows nothing
    // there), where a second name is refused: a file gets its new name as a
    // second one, and then loses the first. A volume without hard links
    // renames.
    status = NtSetInformationFile(moving.get(), &io, record.data(), static_cast<ULONG>(record.size()),
                                  FileLinkInformation);
    if (Succeeded(status)) return DropFirstName(moving.get(), AsHandle(into.handle_), wide_to, error);
    error = ErrorOfStatus(status);
    if (IsNameTaken(error)) return false;
  }
  status = NtSetInformationFile(moving.get(), &io, record.data(), static_cast<ULONG>(record.size()),
                                FileRenameInformation);
  if (!Succeeded(status)) {
    error = ErrorOfStatus(status);
    return false;
  }
  return true;
}

bool HeldFolder::Remove(const std::string& name) const {
  const std::wstring wide = Utf8ToWide(name);
  if (!IsOneComponent(wide)) return false;
  return RemoveRelative(AsHandle(handle_), wide, true);
}

void HeldFolder::ApplyMeta(const std::string& name, const StoredMeta& meta, MetaOf kind) const {
  // Links keep the times the system gave them; Windows has no special files.
  if (kind != MetaOf::Folder) return;
  const std::wstring wide = Utf8ToWide(name);
  if (!IsOneComponent(wide)) return;
  OwnedHandle held;
  const NTSTATUS status = OpenRelative(AsHandle(handle_), wide,
                                       {kAttributeAccess, FILE_OPEN, FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT}, held);
  if (!Succeeded(status) || KindOfHandle(held.get()).link) return;
  SetStoredTimes(held.get(), meta);
  MarkReadOnlyUnlessWritable(held.get(), meta);
}

void HeldFolder::ApplyOwnMeta(const StoredMeta& meta) const {
  // The held handle only lists: the folder is opened again through it for
  // its attributes.
  OwnedHandle self;
  if (!Succeeded(OpenRelative(AsHandle(handle_), L"", {kAttributeAccess, FILE_OPEN, FILE_DIRECTORY_FILE}, self))) return;
  SetStoredTimes(self.get(), meta);
  MarkReadOnlyUnlessWritable(self.get(), meta);
}

bool HeldFolder::SpellingOf(const std::string& name, std::string& spelled) const {
  const std::wstring wide = Utf8ToWide(name);
  if (!IsOneComponent(wide)) return false;
  if (HasWildcard(wide)) {
    // Not a pattern the query can take; such a name has no other spelling.
    if (KindOf(name) == NoFollowKind::Missing) return false;
    spelled = name;
    return true;
  }
  // A query of the one name, on a handle of its own: a folder handle keeps
  // the pattern of its first query.
  OwnedHandle listing;
  if (!Succeeded(OpenRelative(AsHandle(handle_), L"", {FILE_LIST_DIRECTORY, FILE_OPEN, FILE_DIRECTORY_FILE}, listing))) {
    return false;
  }
  std::vector<ULONGLONG> buffer((sizeof(FILE_BOTH_DIR_INFORMATION) + 32768 * sizeof(wchar_t)) / sizeof(ULONGLONG) + 1);
  UNICODE_STRING pattern;
  pattern.Buffer = const_cast<PWSTR>(wide.c_str());
  pattern.Length = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
  pattern.MaximumLength = pattern.Length;
  IO_STATUS_BLOCK io{};
  const NTSTATUS status =
      NtQueryDirectoryFile(listing.get(), nullptr, nullptr, nullptr, &io, buffer.data(),
                           static_cast<ULONG>(buffer.size() * sizeof(ULONGLONG)), FileBothDirectoryInformation, TRUE,
                           &pattern, TRUE);
  if (!Succeeded(status)) return false;
  const auto* entry = reinterpret_cast<const FILE_BOTH_DIR_INFORMATION*>(buffer.data());
  spelled = WideToUtf8(std::wstring_view(entry->FileName, entry->FileNameLength / sizeof(wchar_t)));
  return true;
}

bool HeldFolder::WriteZoneStream(const std::string& name, const std::string& bytes) const {
  const std::wstring wide = Utf8ToWide(name);
  if (!IsOneComponent(wide)) return false;
  // Writing a stream changes the file's own times, which extraction has just
  // set from the archive: read them first and put them back afterwards.
  OwnedHandle self;
  const bool have_self =
      Succeeded(OpenRelative(AsHandle(handle_), wide, {kAttributeAccess, FILE_OPEN, FILE_OPEN_REPARSE_POINT}, self));
  FILETIME created{}, accessed{}, written{};
  const bool have_times = have_self && GetFileTime(self.get(), &created, &accessed, &written);
  OwnedHandle stream;
  bool ok = Succeeded(OpenRelative(AsHandle(handle_), wide + L":Zone.Identifier",
                                   {GENERIC_WRITE, FILE_OVERWRITE_IF, FILE_NON_DIRECTORY_FILE, 0}, stream));
  if (ok) {
    ErrorCode error = 0;
    ok = WriteAll(reinterpret_cast<std::intptr_t>(stream.get()), bytes.data(), bytes.size(), error);
    ok = CloseHandle(stream.release()) && ok;
  }
  if (have_times) (void)SetFileTime(self.get(), &created, &accessed, &written);
  return ok;
}

}  // namespace os
