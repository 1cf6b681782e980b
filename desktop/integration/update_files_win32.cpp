#include "desktop/integration/update_files.h"

#include <windows.h>

#include <ctime>
#include <vector>

#include "desktop/integration/integration_paths.h"
#include "desktop/integration/update_sha256.h"
#include "desktop/integration/update_state_rules.h"
#include "desktop/integration/update_transport_rules.h"
#include "desktop/jobs/program_path.h"
#include "desktop/jobs/utf8.h"
#include "desktop/jobs/win32_handles.h"

namespace qbzip {

namespace {

std::string& AppIdSlot() {
  static std::string appId;
  return appId;
}

}  // namespace

std::wstring TempDir() {
  wchar_t buffer[261] = {};
  const DWORD length = GetTempPathW(261, buffer);
  if (length == 0 || length >= 261) return {};
  std::wstring path(buffer, length);
  if (!path.empty() && path.back() == L'\\') path.pop_back();
  return path;
}

std::wstring ProgramFolder() {
  // Read whole: a cut path would look for the markers in another folder.
  const std::wstring path = OwnProgramPath();
  const std::size_t cut = path.find_last_of(L"\\/");
  return cut == std::wstring::npos ? path : path.substr(0, cut);
}

void SetUpdaterAppId(const std::string& appId) { AppIdSlot() = appId; }
const std::string& UpdaterAppId() { return AppIdSlot(); }

std::wstring UpdaterStateDir() {
  std::wstring path = LocalAppDataFolder();
  if (path.empty()) return {};
  path += L"\\Quorbit";
  CreateDirectoryW(path.c_str(), nullptr);
  path += L"\\" + FromUtf8(UpdaterAppId());
  CreateDirectoryW(path.c_str(), nullptr);
  return path;
}

void UpdateLog(const std::string& code, const std::string& detail) {
  const std::string line = FormatUpdateLogLine(UnixNow(), UpdaterAppId(), code, detail);
  // Without a temporary folder the line is lost: "\\qbpc-upd-last.txt"
  // would land at the root of the current drive.
  const std::wstring temp = TempDir();
  if (temp.empty()) return;
  const std::wstring path = temp + L"\\" + kUpdateLogName;
  // Other instances append at the same time. Appending is not atomic across
  // processes everywhere (Wine puts two writers' lines at one offset), so
  // writers take turns; a turn that does not come within 2 s is not waited
  // for, the line still goes out.
  UniqueHandle turn(CreateMutexW(nullptr, FALSE, L"Local\\QuorbitZip.UpdateLog"));
  const DWORD waited = turn ? WaitForSingleObject(turn.get(), 2000) : WAIT_FAILED;
  const bool holding = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  {
    // Sharing writing too: a writer that shares only reading makes every
    // other writer's open fail, and its line is lost.
    UniqueHandle log(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (log) WriteFile(log.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  }
  if (holding) ReleaseMutex(turn.get());
}

bool ReadSmallFile(const std::wstring& path, std::string& out, std::size_t limit) {
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return false;
  out.clear();
  char piece[4096];
  DWORD got = 0;
  while (ReadFile(file.get(), piece, sizeof piece, &got, nullptr) && got > 0) {
    out.append(piece, got);
    if (out.size() > limit) return false;
  }
  return true;
}

bool WriteFileAll(const std::wstring& path, const std::string& bytes) {
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  DWORD written = 0;
  const bool wrote = WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                     written == bytes.size();
  return FlushFileBuffers(file.get()) && wrote;
}

bool FileSha256Hex(const std::wstring& path, std::string& hex, std::int64_t& count) {
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return false;
  Sha256Context digest;
  std::vector<char> piece(65536);
  std::int64_t total = 0;
  DWORD got = 0;
  while (ReadFile(file.get(), piece.data(), static_cast<DWORD>(piece.size()), &got, nullptr) && got > 0) {
    digest.Feed(piece.data(), got);
    total += got;
  }
  count = total;
  hex = digest.FinishHex();
  return !hex.empty();
}

std::int64_t FileAgeSeconds(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const auto ticks = [](const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  const std::uint64_t written = ticks(data.ftLastWriteTime);
  const std::uint64_t current = ticks(now);
  if (written > current) return 0;
  return static_cast<std::int64_t>((current - written) / 10000000);
}

std::int64_t UnixNow() { return static_cast<std::int64_t>(std::time(nullptr)); }

}  // namespace qbzip
