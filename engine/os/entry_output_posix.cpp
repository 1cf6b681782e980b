#include "engine/os/entry_output.h"
#include "engine/os/stored_meta_posix.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace os {

// Access and modification times as futimens takes them; false when the
// entry stores neither (the system's own times then stay).
bool StoredTimesOf(const StoredMeta& meta, struct timespec (&times)[2]) {
  if (!meta.accessed.set && !meta.modified.set) return false;
  const auto put = [&](struct timespec& into, const StoredTime& time) {
    into.tv_sec = static_cast<time_t>(time.set ? time.seconds : meta.run_start);
    into.tv_nsec = static_cast<long>(time.set ? time.nanoseconds : 0);
  };
  put(times[0], meta.accessed);
  put(times[1], meta.modified);
  return true;
}

// The stored bits less the set-id bits the file may not carry: a stored
// owner or group other than the one the file has (the disk writer's rule).
mode_t StoredModeFor(int fd, const StoredMeta& meta) {
  mode_t mode = static_cast<mode_t>(meta.mode & 07777);
  if ((mode & S_ISUID) && meta.uid != static_cast<std::int64_t>(geteuid())) mode &= ~S_ISUID;
  if (mode & S_ISGID) {
    struct stat st;
    if (fstat(fd, &st) != 0 || static_cast<std::int64_t>(st.st_gid) != meta.gid) mode &= ~S_ISGID;
  }
  return mode;
}

void ApplyStoredMetaToHandle(int fd, const StoredMeta& meta) {
  (void)fchmod(fd, StoredModeFor(fd, meta));
  struct timespec times[2];
  if (StoredTimesOf(meta, times)) (void)futimens(fd, times);
}

EntryFile::~EntryFile() {
  if (handle_ != kNoHandle) close(static_cast<int>(handle_));
}

void EntryFile::Abandon() {
  if (handle_ != kNoHandle) close(static_cast<int>(handle_));
  handle_ = kNoHandle;
}

bool EntryFile::Finish(std::int64_t size, const StoredMeta& meta, ErrorCode& error, FileStamp* stamp) {
  const int fd = static_cast<int>(handle_);
  if (size > written_ && ftruncate(fd, static_cast<off_t>(size)) != 0) {
    error = static_cast<ErrorCode>(errno);
    return false;
  }
  ApplyStoredMetaToHandle(fd, meta);
  (void)stamp;  // the birth time, known from the identity already
  handle_ = kNoHandle;
  if (close(fd) != 0 && errno != EINTR) {
    error = static_cast<ErrorCode>(errno);
    return false;
  }
  return true;
}

bool MakesSpecialFiles() { return true; }

}  // namespace os
