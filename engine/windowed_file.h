// A file read at any offset through a window of its bytes, so a walk over
// many small records (a tar's headers) costs one read per window rather
// than a seek and a read per record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class InputFile;

class WindowedFile {
 public:
  WindowedFile(InputFile& file, std::uint64_t size) : file_(file), size_(size) {}
  // Reads up to `count` bytes at `offset`: fewer only at the end of the
  // file (as `size` gave it) or on a read error.
  std::size_t ReadAt(std::uint64_t offset, void* out, std::size_t count);

 private:
  InputFile& file_;
  std::uint64_t size_;
  std::vector<char> window_;  // the file's bytes at window_at_
  std::uint64_t window_at_ = 0;
};
