// The new file of an edit that copies stored bytes from its source (the ZIP
// and tar copies): plain writes into a file the engine made, counting what
// was written, with the engine's failure messages and its write-damage
// test seam.
#pragma once

#include "engine/os/os.h"

#include <cstddef>
#include <cstdint>
#include <string>

class InputFile;

class CopyOutput {
 public:
  // Writes into `file`, the open file named `path`, from its start.
  // False with the message.
  bool Open(os::OutputFile& file, const std::string& path, std::string& message);
  // Writes on in `file` from `offset` (counted as written), cutting off
  // what stood there.
  bool OpenAt(os::OutputFile& file, const std::string& path, std::uint64_t offset, std::string& message);
  bool Put(const void* data, std::size_t size, std::string& message);
  // Copies `length` bytes of `source` from `offset` through `buffer`.
  bool CopyFrom(InputFile& source, std::uint64_t offset, std::uint64_t length, char* buffer,
                std::size_t buffer_size, std::string& message);
  // Closes the file: the copy is its last writer.
  bool Close(std::string& message);
  std::uint64_t Written() const { return written_; }

 private:
  std::string WriteFailure(os::ErrorCode error) const;

  os::OutputFile* file_ = nullptr;
  std::string path_;
  std::uint64_t written_ = 0;
};
