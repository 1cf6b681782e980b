#include "engine/readers/content_tests.h"

#include <cstring>

#include "engine/readers/reader_files.h"

namespace {

// Never reads more than four bytes; a missing file, a folder or a file
// shorter than four bytes simply does not match. Only regular files are
// opened: reading the head of a pipe would take those bytes away from the
// archive library that reads the input next (and opening one could wait
// for a writer).
bool BeginsWith(const std::string& path, const unsigned char (&signature)[4]) {
  if (!IsRegularFile(path)) return false;
  FileHandle file = OpenForRead(path);
  if (!file) return false;
  unsigned char head[4];
  std::size_t got = std::fread(head, 1, sizeof head, file.get());
  return got == sizeof head && std::memcmp(head, signature, sizeof head) == 0;
}

}  // namespace

bool IsEggFile(const std::string& path) {
  static const unsigned char kEgg[4] = {0x45, 0x47, 0x47, 0x41};
  return BeginsWith(path, kEgg);
}

bool IsAlzFile(const std::string& path) {
  static const unsigned char kAlz[4] = {0x41, 0x4C, 0x5A, 0x01};
  return BeginsWith(path, kAlz);
}
