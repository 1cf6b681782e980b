/*
 * Derives the program's folder and registry key by cutting its path: C:\Tools\zip.exe gives the
 * folder C:\Tools and a key ending in Applications\zip.exe.
 */
#include "desktop/integration/integration_paths.h"

#include "desktop/jobs/program_path.h"

namespace qbzip {

std::wstring ProgramPath() { return OwnProgramPath(); }

std::wstring DirectoryOf(const std::wstring& path) {
  const std::size_t slash = path.rfind(L'\\');
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring ApplicationsKeyOf(const std::wstring& programPath) {
  const std::size_t slash = programPath.rfind(L'\\');
  return kApplicationsKeyPrefix + (slash == std::wstring::npos ? programPath : programPath.substr(slash + 1));
}

}  // namespace qbzip
