// The file in which an extraction keeps the record of what it changes,
// written as it goes so that the record outlives a process that is killed.
//
// It is created exclusively: a name that exists is never taken over. On
// Windows it is held without delete sharing, so nothing of the run itself
// (an entry of that name under --overwrite) can move it aside or replace it
// while it is open; it is hidden from Explorer's default view.
#pragma once

#include "engine/os/os.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace os {

class JournalFile {
 public:
  JournalFile() = default;
  JournalFile(const JournalFile&) = delete;
  JournalFile& operator=(const JournalFile&) = delete;
  ~JournalFile();

  // Creates `path`, which must not exist yet.
  bool Create(const std::string& path, ErrorCode& error);
  bool IsOpen() const { return handle_ != kNoHandle; }
  // Writes all bytes at the end in one system call where the system takes
  // them at once: a process ended from outside leaves whole records.
  bool Append(const void* data, std::size_t size, ErrorCode& error);
  // Drops everything from `size` on; later appends follow it.
  bool CutTo(std::uint64_t size);
  // Closes the file and deletes it.
  void Remove(const std::string& path);

 private:
  static constexpr std::intptr_t kNoHandle = -1;
  std::intptr_t handle_ = kNoHandle;
};

}  // namespace os
