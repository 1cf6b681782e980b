// Which file a name or an open handle leads to, whatever name it is reached
// by: a short 8.3 name, a case twin, a second hard link or a path through a
// linked folder all give the identity of the one file. What a run made is
// known by it, not by the name it wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace os {

// The volume's serial number and the file's 64-bit index on Windows; the
// device and inode numbers natively, with the file's birth time.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  // Natively the birth time in nanoseconds, against an inode number the
  // system gave again to a later file; nothing done to the file after it
  // was made (its data, times, permissions, links) changes it. 0 where the
  // file system keeps none, and on Windows, whose file ids carry a sequence
  // number of their own (and whose creation time Wine takes from the
  // modification time).
  std::int64_t time = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct FileIdentityHash {
  std::size_t operator()(const FileIdentity& identity) const {
    return static_cast<std::size_t>(identity.file * 0x9E3779B97F4A7C15ull ^ identity.volume);
  }
};

// The identity of the file an open handle (a HANDLE on Windows, a file
// descriptor natively) holds. False when the system does not give it.
bool IdentityOfHandle(std::intptr_t handle, FileIdentity& identity);

// The identity of what stands at `path`, a final link taken as itself (not
// what it points at). False when nothing stands there or it cannot be read.
bool IdentityOfPath(const std::string& path, FileIdentity& identity);

}  // namespace os
