// The update protocol's texts and small decisions that need no network:
// request paths, the installer name inside a download key, the staging
// folders' names and age rule, and the dry run's record line.
#pragma once

#include <cstdint>
#include <string>

#include "desktop/integration/update_manifest.h"

namespace qbzip {

inline constexpr const wchar_t* kUpdateUserAgent = L"QuorbitPC-qbupd/1";
inline constexpr const wchar_t* kStagingPrefix = L"qbpc-upd-";
inline constexpr const wchar_t* kUpdateLogName = L"qbpc-upd-last.txt";
// A staging folder whose last write is older than this many seconds goes.
inline constexpr std::int64_t kStagingKeepSeconds = 86399;

// "/update/v1?t=<now>".
std::wstring ManifestRequestPath(std::int64_t now);
// "/dl/" and the key, every byte but A-Z a-z 0-9 "-" "." "/" "_" written as
// "%XX" (upper-case hex), UTF-8 bytes one by one.
std::wstring DownloadRequestPath(const std::string& key);
// The text after the key's first "/" (the whole key when it has none).
std::string InstallerNameOfKey(const std::string& key);
// A Content-Length header's value; text that is not a number gives 0.
std::int64_t ParseContentLength(const std::string& text);
// "qbpc-upd-" and the six bytes as 12 lower-case hex digits.
std::wstring StagingFolderName(const unsigned char (&random)[6]);
// True when a staging folder of this age (seconds; -1 unknown, 0 future)
// is old enough to be removed.
bool StagingFolderExpired(std::int64_t ageSeconds);

// The dry run's line: "would-run", latest, sha256, size, "sig-ok", the
// installer path (UTF-8), tab-separated, LF.
std::string DryRunLine(const UpdateEntry& entry, const std::string& installerPath);

}  // namespace qbzip
