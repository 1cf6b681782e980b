// The staging folders in %TEMP% that hold downloaded installers: made fresh
// per download, reused when they hold the wanted installer, removed a day
// after their last write.
#include <windows.h>
#include <bcrypt.h>

#include "desktop/integration/update_files.h"
#include "desktop/integration/update_transport.h"
#include "desktop/integration/update_transport_rules.h"

namespace qbzip {

namespace {

bool IsFolder(const WIN32_FIND_DATAW& found) { return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// The staging folders in %TEMP% (the result log matches the pattern too,
// but is no folder). None without a temporary folder: the pattern would
// search the root of the current drive.
template <typename Visit>
void ForEachStagingFolder(Visit visit) {
  const std::wstring temp = TempDir();
  if (temp.empty()) return;
  WIN32_FIND_DATAW found;
  UniqueFindHandle search(FindFirstFileW((temp + L"\\" + kStagingPrefix + L"*").c_str(), &found));
  if (!search) return;
  do {
    if (IsFolder(found) && !visit(temp + L"\\" + found.cFileName)) return;
  } while (FindNextFileW(search.get(), &found));
}

}  // namespace

std::wstring MakeStagingDir() {
  const std::wstring temp = TempDir();
  if (temp.empty()) return {};  // never at the root of the current drive
  for (int attempt = 0; attempt < 16; ++attempt) {
    unsigned char random[6];
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return {};
    const std::wstring path = temp + L"\\" + StagingFolderName(random);
    if (CreateDirectoryW(path.c_str(), nullptr)) return path;
  }
  return {};
}

std::wstring FindCachedInstaller(const std::wstring& installerName, const UpdateEntry& entry) {
  std::wstring taken;
  ForEachStagingFolder([&](const std::wstring& folder) {
    const std::wstring candidate = folder + L"\\" + installerName;
    if (GetFileAttributesW(candidate.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
    std::string hex;
    std::int64_t count = 0;
    if (!FileSha256Hex(candidate, hex, count) || hex != entry.sha256 || count != entry.size) return true;
    taken = candidate;
    return false;
  });
  return taken;
}

void CleanupStaging(const std::wstring& keep) {
  ForEachStagingFolder([&](const std::wstring& folder) {
    if (!keep.empty() && lstrcmpiW(folder.c_str(), keep.c_str()) == 0) return true;
    if (!StagingFolderExpired(FileAgeSeconds(folder))) return true;
    WIN32_FIND_DATAW found;
    UniqueFindHandle search(FindFirstFileW((folder + L"\\*").c_str(), &found));
    if (search) {
      do {
        if (!IsFolder(found)) DeleteFileW((folder + L"\\" + found.cFileName).c_str());
      } while (FindNextFileW(search.get(), &found));
    }
    search.reset();
    // Stays when something inside could not go (a subfolder, an open file).
    RemoveDirectoryW(folder.c_str());
    return true;
  });
}

}  // namespace qbzip
