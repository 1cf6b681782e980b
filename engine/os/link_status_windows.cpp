#include "engine/os/link_status.h"

#include "engine/os/os.h"

#include <windows.h>


namespace os {

namespace {

// Only reparse points that stand for another name are links: symbolic links
// and junctions. Others, such as cloud-file placeholders in a synced folder,
// are the user's ordinary files and folders.
bool IsNameSurrogate(const std::wstring& wide) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(wide.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return true;  // unreadable: do not treat it as ordinary
  FindClose(find);
  return IsReparseTagNameSurrogate(data.dwReserved0);
}

// The path the system reaches when it opens `wide` (links followed), in
// its normalised form; empty when it cannot be had (also at the test seam's
// step "resolve").
std::wstring FinalPathOf(const std::wstring& wide) {
  if (FaultHit("resolve")) return {};
  HANDLE h = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::wstring final(32768, L'\0');
  const DWORD got = GetFinalPathNameByHandleW(h, final.data(), static_cast<DWORD>(final.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  CloseHandle(h);
  final.resize(got > 0 && got < final.size() ? got : 0);
  return final;
}

bool SameText(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

}  // namespace

NameLeads WhereNameLeads(const std::string& path) {
  const std::wstring wide = WidePath(path);
  const std::size_t cut = wide.find_last_of(L'\\');
  if (cut == std::wstring::npos || cut + 1 >= wide.size()) return NameLeads::Unknown;
  // The name as the folder holds it (a short 8.3 form made long); opening the
  // folder resolves whatever links lead to it, which are the user's own.
  std::wstring name = wide.substr(cut + 1);
  std::wstring long_form(32768, L'\0');
  const DWORD got = GetLongPathNameW(wide.c_str(), long_form.data(), static_cast<DWORD>(long_form.size()));
  if (got > 0 && got < long_form.size()) {
    long_form.resize(got);
    const std::size_t long_cut = long_form.find_last_of(L'\\');
    if (long_cut != std::wstring::npos && long_cut + 1 < long_form.size()) name = long_form.substr(long_cut + 1);
  }
  const std::wstring reached = FinalPathOf(wide);
  std::wstring folder_path = wide.substr(0, cut);
  if (folder_path.empty() || folder_path.back() == L':') folder_path += L'\\';  // a drive's root, not its current folder
  const std::wstring folder = FinalPathOf(folder_path);
  if (reached.empty() || folder.empty()) return NameLeads::Unknown;
  std::wstring expected = folder;
  if (expected.back() != L'\\') expected += L'\\';
  expected += name;
  return SameText(reached, expected) ? NameLeads::Here : NameLeads::Elsewhere;
}

NoFollowKind KindOfPathNoFollow(const std::string& path) {
  std::wstring wide = WidePath(path);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? NoFollowKind::Missing
                                                                          : NoFollowKind::Unknown;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsNameSurrogate(wide)) return NoFollowKind::Link;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return NoFollowKind::Folder;
  return NoFollowKind::Other;
}

std::string ResolveFolderLinks(const std::string& path) { return path; }

NameLimits NameLimitsAt(const std::string& folder) {
  NameLimits limits;
  limits.path = 32767;  // UNICODE_STRING: 65534 bytes
  // NTFS, exFAT, FAT with long names and ReFS all take 255 units. (Asking
  // the volume would also do for the rest, but under Wine it prints a
  // warning on standard error for every drive it cannot identify.)
  limits.component = 255;
  std::wstring wide = WidePath(folder.empty() ? std::string(".") : folder);
  // The long form even of a short folder: that is what a long name below it
  // gets ("\\?\" before the full path, "\\?\UNC\" in place of "\\").
  const DWORD need = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  std::wstring full(need > 0 ? need : 1, L'\0');
  const DWORD got = need > 0 ? GetFullPathNameW(wide.c_str(), need, full.data(), nullptr) : 0;
  full.resize(got > 0 && got < need ? got : 0);
  if (full.empty()) full = wide;
  const bool prefixed = full.size() >= 4 && full.compare(0, 4, L"\\\\?\\") == 0;
  const bool unc = !prefixed && full.size() >= 2 && full[0] == L'\\' && full[1] == L'\\';
  limits.folder = prefixed ? full.size() : unc ? full.size() + 6 : full.size() + 4;
  return limits;
}

std::size_t NameLengthForLimits(std::string_view name) { return Utf8ToWide(name).size(); }

}  // namespace os
