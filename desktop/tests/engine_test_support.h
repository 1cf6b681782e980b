// Shared by the desktop tests that run an engine: the fake engine's path
// (QB_FAKE_ARC, see fake_arc.cpp for its switches), the real engine's
// (QB_ARC_EXE), both in the form this build's processes start them, and a
// scratch folder per test.
#pragma once

#include "catalogue/translator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <algorithm>

#ifdef _WIN32
#include "desktop/tests/win32_test_support.h"
#endif

namespace qbzip::testing {

// A Unix path of the build as this build's programs name it: under Wine the
// drive Z: form with backslashes.
inline std::wstring ProgramFormOf(const std::string& path) {
#ifdef _WIN32
  return WinePath(path);
#else
  return Utf8ToUtf16(path.c_str());
#endif
}

inline std::wstring EnvPath(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::wstring() : ProgramFormOf(value);
}

inline std::wstring FakeEnginePath() { return EnvPath("QB_FAKE_ARC"); }
inline std::wstring RealEnginePath() { return EnvPath("QB_ARC_EXE"); }

inline std::string Narrow(const std::wstring& text) { return Utf16ToUtf8(text.c_str()); }

// Wide paths to and from the file system (UTF-8 natively).
inline std::filesystem::path FsPath(const std::wstring& path) {
#ifdef _WIN32
  return std::filesystem::path(path);
#else
  return std::filesystem::path(Narrow(path));
#endif
}
inline std::wstring WideOf(const std::filesystem::path& path) {
#ifdef _WIN32
  return path.wstring();
#else
  return Utf8ToUtf16(path.string().c_str());
#endif
}

// A fresh folder, removed with everything in it when the test ends.
class ScratchFolder {
 public:
  ScratchFolder() {
    static std::atomic<int> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = std::filesystem::temp_directory_path() /
            ("qbz-desktop-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // A path inside, as the desktop's wide strings hold it.
  std::wstring Wide(const std::wstring& name) const { return WideOf(path_ / FsPath(name)); }
  // The names in the folder, sorted.
  std::vector<std::wstring> Names() const {
    std::vector<std::wstring> names;
    for (const auto& item : std::filesystem::directory_iterator(path_)) names.push_back(WideOf(item.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path path_;
};

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace qbzip::testing
