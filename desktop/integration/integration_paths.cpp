#include "desktop/integration/integration_paths.h"

#include "desktop/jobs/program_path.h"

namespace qbzip {

std::wstring ProgramPath() { return OwnProgramPath(); }

bool IsFullPath(const std::wstring& path) {
  if (path.rfind(L"\\\\", 0) == 0) return true;
  const wchar_t drive = path.empty() ? L'\0' : static_cast<wchar_t>(path[0] | 0x20);
  return path.size() >= 3 && drive >= L'a' && drive <= L'z' && path[1] == L':' &&
         (path[2] == L'\\' || path[2] == L'/');
}

std::wstring DirectoryOf(const std::wstring& path) {
  const std::size_t slash = path.rfind(L'\\');
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring ApplicationsKeyOf(const std::wstring& programPath) {
  const std::size_t slash = programPath.rfind(L'\\');
  return kApplicationsKeyPrefix + (slash == std::wstring::npos ? programPath : programPath.substr(slash + 1));
}

}  // namespace qbzip
