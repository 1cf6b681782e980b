// Path and text helpers shared by the engine and the ALZ/EGG readers. Paths
// are UTF-8 everywhere in the engine and become wide file-system paths only
// where a file is touched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/os/os.h"  // Utf8ToWide, WideToUtf8

// "/" on both builds, and "\\" on Windows.
inline bool IsPathSeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

// The folder path without trailing separators, except the one a root needs:
// "/" stays, and on Windows so do "R:\" and "\\?\R:\" (without it they name
// the drive's current folder or the volume itself).
std::string WithoutTrailingSeparators(const std::string& path);

std::filesystem::path PathFromUtf8(const std::string& text);
std::string PathToUtf8(const std::filesystem::path& path);

// True when the file status is known and not not-found (links followed).
bool PathExists(const std::string& utf8_path);

struct FileStampValue {
  std::int64_t size = -1;        // -1 when unknown
  std::int64_t write_time = 0;   // 100 ns units since 1601, 0 when unknown
  bool operator==(const FileStampValue&) const = default;
};
FileStampValue FileStamp(const std::string& utf8_path);

// Whether the target lies inside the folder or is the folder, comparing
// whole components of both weakly canonical paths.
bool IsWithinFolder(const std::string& utf8_folder, const std::filesystem::path& target);

// A name relative to the folder that does not exist yet: the name itself,
// else "stem (N).ext" for the first free N from 2; empty when none is free.
std::string FreeTargetName(const std::string& utf8_folder, const std::string& name);

// A key under which two paths that name one file compare equal: links in
// the existing part resolved, then the OS layer's identity key (which folds
// letter case where the file system does).
std::string PathKey(const std::string& utf8_path);

// A text for a message: itself when short, else its start and its end
// around "…", cut at character boundaries (a hostile name may be 100 KB).
std::string ShortenForMessage(const std::string& text);
