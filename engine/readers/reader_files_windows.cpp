// Windows side of the readers' file operations: UTF-8 paths become wide
// paths, code page 949 goes through MultiByteToWideChar.
#include "engine/readers/reader_files.h"

#include <windows.h>

#include <sys/stat.h>

namespace {

// Paths and names cross between UTF-8 and wide text at this file's edges: ToWide on the way into
// the system calls, ToUtf8 on the way back. Both convert in two passes, the first measuring and
// the second filling a buffer of that size. MB_ERR_INVALID_CHARS makes malformed input fail
// instead of being replaced, which Cp949ToUtf8 needs to report invalid bytes. ToWide counts empty
// text as success, so callers that need a real path or name test for emptiness themselves.
bool ToWide(std::string_view text, UINT codePage, std::wstring& wide) {
  wide.clear();
  if (text.empty()) return true;
  int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return false;
  wide.resize(static_cast<std::size_t>(n));
  return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(),
                             n) == n;
}

// An empty result stands for failure as well as for empty input, so callers check for emptiness
// instead of a status.
std::string ToUtf8(const wchar_t* wide, int length) {
  if (length <= 0) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string utf8(static_cast<std::size_t>(n), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, wide, length, utf8.data(), n, nullptr, nullptr) != n) return {};
  return utf8;
}

}  // namespace

FileHandle OpenForRead(const std::string& path) {
  std::wstring wide;
  if (path.empty() || !ToWide(path, CP_UTF8, wide)) return nullptr;
  return FileHandle(_wfopen(wide.c_str(), L"rb"));
}

bool SeekFile(std::FILE* file, std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
  return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
}

std::uint64_t FileSize(const std::string& path) {
  std::wstring wide;
  if (path.empty() || !ToWide(path, CP_UTF8, wide)) return 0;
  struct _stat64 status;
  if (_wstat64(wide.c_str(), &status) != 0 || status.st_size < 0) return 0;
  return static_cast<std::uint64_t>(status.st_size);
}

void ForEachFolderEntry(const std::string& folder, const std::function<bool(const std::string& name)>& visit) {
  std::wstring pattern;
  if (!ToWide(folder, CP_UTF8, pattern)) return;
  // "D:\x" becomes "D:\x\*". After a bare "D:" no separator is added, since "D:\*" would mean the
  // drive's root instead of its current folder; an empty folder leaves "*", the current folder.
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/' && pattern.back() != L':') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found;
  // FindExInfoBasic leaves out the short 8.3 names, which are not used here.
  HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = found.cFileName;
    // In a do-while loop, continue jumps to the condition, so FindNextFileW still moves on.
    if (name == L"." || name == L"..") continue;
    std::string utf8 = ToUtf8(name.c_str(), static_cast<int>(name.size()));
    // A name that does not convert is passed over without ending the walk.
    if (!utf8.empty() && !visit(utf8)) break;
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

bool IsRegularFile(const std::string& path) {
  std::wstring wide;
  if (path.empty() || !ToWide(path, CP_UTF8, wide)) return false;
  struct _stat64 status;
  // st_mode also carries permission bits, so the type must be masked out before comparing.
  return _wstat64(wide.c_str(), &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG;
}

char PathSeparator() { return '\\'; }

bool Cp949ToUtf8(std::string_view bytes, std::string& utf8) {
  utf8.clear();
  std::wstring wide;
  if (bytes.empty() || !ToWide(bytes, 949, wide) || wide.empty()) return false;
  utf8 = ToUtf8(wide.c_str(), static_cast<int>(wide.size()));
  return !utf8.empty();
}
