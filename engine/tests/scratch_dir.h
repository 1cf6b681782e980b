// A fresh folder per test under the build tree, removed afterwards, plus the
// few file helpers the write-side tests share.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

// Owns one folder for the length of a test: the constructor creates it and the destructor deletes
// it with everything inside. Declared first in a test, it outlives the locals that follow.
class ScratchDir {
 public:
  ScratchDir() {
    const char* root = std::getenv("QB_BINARY_DIR");
    std::random_device rd;
    path_ = std::filesystem::path(root ? root : std::filesystem::temp_directory_path().string()) / "scratch" /
            ("t" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    // The error code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would delete the same folder while the first object still uses it.
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The unnamed stream is closed at the end of this statement, so the bytes are flushed before the
  // caller goes on.
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::string& path) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Files in a folder whose names hold `marker` (temporaries, backups).
inline int CountNamesWith(const std::filesystem::path& folder, const std::string& marker) {
  int count = 0;
  // Looks only at the folder itself, not at subfolders' contents.
  for (const auto& item : std::filesystem::directory_iterator(folder))
    if (item.path().filename().string().find(marker) != std::string::npos) ++count;
  return count;
}
