// An entry's stored permissions and times, as the disk gets them: the record
// the entry output, the held folders and the native build's way of applying
// them share.
#pragma once

#include <cstdint>

namespace os {

struct StoredTime {
  bool set = false;
  std::int64_t seconds = 0;  // since 1970
  std::int64_t nanoseconds = 0;
};

struct StoredMeta {
  // Permission bits (07777). On Windows only the owner's write bit counts:
  // without it the file or folder is marked read-only.
  std::uint32_t mode = 0644;
  std::int64_t uid = -1;  // natively: a set-user-id bit is kept only for the process's own user
  std::int64_t gid = -1;  // natively: a set-group-id bit is kept only where the file got this group
  StoredTime accessed, modified, created;
  // Stands in for an unset access or modification time when another one is
  // set (the run's start, in seconds since 1970).
  std::int64_t run_start = 0;
};

}  // namespace os
