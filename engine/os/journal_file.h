// The file in which an extraction keeps the record of what it changes,
// written as it goes so that the record outlives a process that is killed.
//
// It is created exclusively: a name that exists is never taken over. The
// records go into a shared mapping of the file rather than through a write
// call each: what is stored there is the system's file cache at once, and
// it stays when the process dies, the same as written bytes. The file is
// grown in steps, its space allocated before it is mapped (so a full disk is
// an error, not a fault on a store into a sparse page), and its tail beyond
// the records is zeros. On Windows it
// is hidden from Explorer's default view and shared for reading and
// deleting, never for writing.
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
  // Stores all bytes after the last ones stored.
  bool Append(const void* data, std::size_t size, ErrorCode& error);
  // Zeros everything from `size` on; later appends follow it.
  void CutTo(std::uint64_t size);
  // Closes the file and deletes it; false when it could not be deleted.
  bool Remove(const std::string& path);

 private:
  // Maps the file at a capacity of at least `needed` bytes, its space
  // allocated (one side per system). Fault step "journal-grow": the disk is
  // full.
  bool Grow(std::size_t needed, ErrorCode& error);
  std::size_t CapacityFor(std::size_t needed) const;
  void Unmap();

  static constexpr std::intptr_t kNoHandle = -1;
  std::intptr_t handle_ = kNoHandle;
  std::intptr_t mapping_ = 0;  // Windows: the file mapping object
  char* view_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
};

}  // namespace os
