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

}  // namespace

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
