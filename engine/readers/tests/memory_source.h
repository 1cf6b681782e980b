// A byte source over a string, for tests and fuzz targets that exercise the
// walks and decoders without files.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/readers/egg_reader.h"

class MemorySource : public egg::Source {
 public:
  explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t Size() override { return bytes_.size(); }
  std::uint64_t ReadAt(std::uint64_t offset, void* buffer, std::uint64_t length) override {
    if (offset >= bytes_.size()) return 0;
    std::uint64_t n = std::min<std::uint64_t>(length, bytes_.size() - offset);
    std::memcpy(buffer, bytes_.data() + offset, static_cast<std::size_t>(n));
    return n;
  }

 private:
  std::string bytes_;
};
