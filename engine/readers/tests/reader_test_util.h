// Helpers shared by the readers' unit tests: scratch folders, whole-file
// writes and decoding an entry into a string.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/readers/entry_decoders.h"
#include "engine/readers/tests/fixture_writer.h"
#include "engine/readers/tests/memory_source.h"

namespace readers_test {

inline std::string ScratchFolder(const std::string& label) {
  const char* binary = std::getenv("QB_BINARY_DIR");
  std::filesystem::path base = binary != nullptr ? std::filesystem::path(binary) / "readers-scratch"
                                                 : std::filesystem::temp_directory_path() / "qb-readers-scratch";
  std::filesystem::path folder = base / label;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::filesystem::create_directories(folder);
  return folder.generic_string();
}

// Paths are spelled the way the platform does, so that the volume scan's
// byte-for-byte comparison sees them as the folder spells them.
inline std::string Join(const std::string& folder, const std::string& name) {
  return folder + PathSeparator() + name;
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

struct Decoded {
  bool ok = false;
  std::string bytes;
  std::string message;
};

template <typename EntryT>
Decoded Decode(egg::Source& source, const EntryT& entry) {
  Decoded out;
  DataSink sink = [&](const unsigned char* p, std::size_t n) {
    out.bytes.append(reinterpret_cast<const char*>(p), n);
    return true;
  };
  if constexpr (std::is_same_v<EntryT, egg::Entry>) {
    out.ok = egg::DecodeEntry(source, entry, sink, out.message);
  } else {
    out.ok = alz::DecodeEntry(source, entry, sink, out.message);
  }
  return out;
}

// Walks an EGG body given as one logical stream.
inline std::vector<egg::Entry> WalkEgg(const std::string& body, bool& ok, std::string& message) {
  MemorySource source(body);
  std::vector<egg::Entry> entries;
  ok = egg::WalkDirectory(source, entries, message);
  return entries;
}

}  // namespace readers_test
