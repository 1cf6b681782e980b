/*
 * Finds the existing files that an extraction would meet, by asking the file system about each
 * target. The destination is made a full path once and its trailing separators are dropped; each
 * target is then given its on-disk name, made full in turn and checked to lie below that root
 * before its attributes are read. A target that fails a step is left out without an error, and the
 * others are still examined.
 */
#include "desktop/jobs/conflict_scan.h"

#include <windows.h>

#include <algorithm>
#include <optional>

#include "desktop/jobs/disk_entry_name.h"

namespace qbzip {

namespace {

std::optional<std::wstring> FullPathOf(const std::wstring& path) {
  wchar_t buffer[kConflictPathLimit];
  const DWORD length = GetFullPathNameW(path.c_str(), kConflictPathLimit, buffer, nullptr);
  // On success the length excludes the terminator; when the buffer is too small it is the size
  // needed, terminator included. The longest path accepted therefore has 1039 characters.
  if (length == 0 || length >= kConflictPathLimit) return std::nullopt;
  return std::wstring(buffer, length);
}

// Only A to Z are folded; letters outside ASCII must match exactly.
wchar_t AsciiLower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

// Inside the destination: the root itself, or the root, "\" and more.
bool LiesIn(const std::wstring& root, const std::wstring& full) {
  if (full == root) return true;
  // The separator must follow the root directly: for "C:\out", the path "C:\out2\a.txt" has "2" in
  // that place and is refused. The length test comes first and keeps the index in range.
  if (full.size() <= root.size() + 1 || full[root.size()] != L'\\') return false;
  for (std::size_t k = 0; k < root.size(); ++k) {
    if (AsciiLower(full[k]) != AsciiLower(root[k])) return false;
  }
  return true;
}

// Last-write time in milliseconds since 1970 UTC.
double UnixMilliseconds(const FILETIME& time) {
  const std::uint64_t ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return static_cast<double>((ticks - 116444736000000000ULL) / 10000ULL);
}

}  // namespace

std::vector<ConflictHit> ScanConflicts(const std::wstring& destination, const std::vector<std::wstring>& targets) {
  std::vector<ConflictHit> hits;
  if (destination.empty()) return hits;
  const std::optional<std::wstring> destinationFull = FullPathOf(destination);
  if (!destinationFull) return hits;
  // A drive root such as "C:\" becomes "C:", so that adding the separator below yields "C:\name"
  // with a single backslash.
  std::wstring root = *destinationFull;
  while (!root.empty() && (root.back() == L'\\' || root.back() == L'/')) root.pop_back();

  for (const std::wstring& target : targets) {
    if (target.empty()) continue;
    std::wstring name = target;
    std::replace(name.begin(), name.end(), L'\\', L'/');
    if (name.back() == L'/') continue;  // a folder entry
    // The file the engine writes, not the entry's own name: aux.c is
    // written aux_.c, and "C:\out\aux.c" would name the AUX device.
    std::wstring candidate = root + L"\\" + EngineDiskName(name);
    std::replace(candidate.begin(), candidate.end(), L'/', L'\\');
    const std::optional<std::wstring> full = FullPathOf(candidate);
    // The check follows the resolving of "..": with root "C:\out", the target "../x.txt" becomes
    // "C:\x.txt" and is dropped.
    if (!full || !LiesIn(root, *full)) continue;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(full->c_str(), GetFileExInfoStandard, &data)) continue;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    ConflictHit hit;
    // The target is returned as it was received, not in its on-disk form, because PlanConflicts
    // looks up the entry by exactly this string.
    hit.name = target;
    hit.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    hit.mtime = UnixMilliseconds(data.ftLastWriteTime);
    hits.push_back(std::move(hit));
  }
  return hits;
}

}  // namespace qbzip
