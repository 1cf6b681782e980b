#include "engine/os/entry_output.h"
#include "engine/os/stored_meta_posix.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace os {

namespace {

Made Outcome(int result, ErrorCode& error) {
  if (result == 0) return Made::Made;
  error = static_cast<ErrorCode>(errno);
  return errno == EEXIST ? Made::Taken : Made::Failed;
}

bool InjectedCreateFault(ErrorCode& error) {
  if (!FaultHit("create")) return false;
  error = InjectedErrorCode("create");
  return true;
}

}  // namespace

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

Made EntryFile::Create(const std::string& path, ErrorCode& error) {
  if (InjectedCreateFault(error)) return Made::Failed;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  const Made made = Outcome(fd < 0 ? -1 : 0, error);
  if (made == Made::Made) {
    Hold(fd, path);
  }
  return made;
}

bool EntryFile::OpenOwn(const std::string& path, ErrorCode& error) {
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error = static_cast<ErrorCode>(errno);
    return false;
  }
  Hold(fd, path);
  return true;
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

Made MakeEntryFolder(const std::string& path, ErrorCode& error) {
  if (InjectedCreateFault(error)) return Made::Failed;
  return Outcome(mkdir(path.c_str(), 0777), error);
}

Made MakeEntrySymlink(const std::string& path, const std::string& target, LinkTo, ErrorCode& error) {
  if (InjectedCreateFault(error)) return Made::Failed;
  return Outcome(symlink(target.c_str(), path.c_str()), error);
}

Made MakeEntryHardLink(const std::string& existing, const std::string& path, ErrorCode& error) {
  if (InjectedCreateFault(error)) return Made::Failed;
  return Outcome(link(existing.c_str(), path.c_str()), error);
}

bool MakesSpecialFiles() { return true; }

Made MakeEntrySpecial(const std::string& path, std::uint32_t type, std::uint64_t device, ErrorCode& error) {
  if (InjectedCreateFault(error)) return Made::Failed;
  return Outcome(mknod(path.c_str(), static_cast<mode_t>(type) | 0600, static_cast<dev_t>(device)), error);
}

void ApplyStoredMeta(const std::string& path, const StoredMeta& meta, MetaOf kind) {
  struct timespec times[2];
  if (kind == MetaOf::Folder) {
    // Opened without following a final link and only as a folder: a name
    // swapped for something else meanwhile is left alone.
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    ApplyStoredMetaToHandle(fd, meta);
    close(fd);
    return;
  }
  // The system keeps no permissions of a link. A pipe or device is not
  // opened for itself (that would wait or act), so its name is used.
  if (kind == MetaOf::Special) (void)chmod(path.c_str(), static_cast<mode_t>(meta.mode & 0777));
  if (StoredTimesOf(meta, times)) (void)utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}


}  // namespace os
