// Native side of the partial-file creation.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "engine/readers/native_ops.h"

// Wraps an exclusively created descriptor in a C stream that takes it over; until fdopen succeeds,
// the descriptor must be closed by hand.
FileHandle CreateNewFile(const std::string& path) {
  std::remove(path.c_str());
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    close(fd);
    return nullptr;
  }
  return FileHandle(file);
}
