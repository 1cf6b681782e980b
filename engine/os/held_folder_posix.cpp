// The native side of the held folders: each is an O_DIRECTORY descriptor,
// and everything in it is looked at and made with the *at calls relative to
// it, never through a link (O_NOFOLLOW, AT_SYMLINK_NOFOLLOW).
#include "engine/os/held_folder.h"

#include "engine/os/file_identity_posix.h"
#include "engine/os/stored_meta_posix.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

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

std::string Below(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// Opens `name` in `folder` without following a final link, and keeps the
// descriptor only when it is the file of identity `expected`.
bool OpenIfOwn(int folder, const std::string& name, int flags, const FileIdentity& expected, int& fd, bool& mismatch,
               ErrorCode& error) {
  mismatch = false;
  fd = openat(folder, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error = static_cast<ErrorCode>(errno);
    // A link at the name is not the run's file.
    if (errno == ELOOP) mismatch = true;
    return false;
  }
  FileIdentity there;
  if (!IdentityAt(fd, "", AT_EMPTY_PATH, there) || !(there == expected)) {
    close(fd);
    fd = -1;
    mismatch = true;
    return false;
  }
  return true;
}

}  // namespace

bool StampOfHandle(std::intptr_t handle, std::uint64_t& created, std::uint64_t& written) {
  FileIdentity identity;
  if (!IdentityAt(static_cast<int>(handle), "", AT_EMPTY_PATH, identity)) return false;
  created = static_cast<std::uint64_t>(identity.time);
  written = 0;
  return true;
}

void HeldFolder::Close() {
  if (handle_ != kNoHandle) close(static_cast<int>(handle_));
  handle_ = kNoHandle;
}

bool HeldFolder::Open(const std::string& path, ErrorCode& error) {
  Close();
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = static_cast<ErrorCode>(errno);
    return false;
  }
  handle_ = fd;
  path_ = path;
  return true;
}

ChildKind HeldFolder::OpenFolder(const std::string& name, HeldFolder& child, ErrorCode& error) const {
  const int fd = openat(static_cast<int>(handle_), name.c_str(), kFolderFlags);
  if (fd >= 0) {
    child.Close();
    child.handle_ = fd;
    child.path_ = Below(path_, name);
    return ChildKind::Folder;
  }
  error = static_cast<ErrorCode>(errno);
  if (errno == ENOENT) return ChildKind::Missing;
  if (errno == ELOOP || errno == ENOTDIR) {
    switch (KindOf(name)) {
      case NoFollowKind::Link:
        return ChildKind::Link;
      case NoFollowKind::Missing:
        return ChildKind::Missing;
      case NoFollowKind::Other:
        return ChildKind::Other;
      default:
        break;
    }
  }
  return ChildKind::Failed;
}

Made HeldFolder::MakeFolder(const std::string& name, HeldFolder& child, ErrorCode& error) const {
  if (InjectedCreateFault(error)) return Made::Failed;
  const Made made = Outcome(mkdirat(static_cast<int>(handle_), name.c_str(), 0777), error);
  if (made != Made::Made) return made;
  // Swapped for something else in the instant after it was made: the run
  // does not go in, and the folder it made stays noted as its own.
  if (OpenFolder(name, child, error) != ChildKind::Folder) {
    error = ELOOP;
    return Made::Failed;
  }
  return Made::Made;
}

NoFollowKind HeldFolder::KindOf(const std::string& name) const {
  struct stat st {};
  if (fstatat(static_cast<int>(handle_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? NoFollowKind::Missing : NoFollowKind::Unknown;
  }
  if (S_ISLNK(st.st_mode)) return NoFollowKind::Link;
  if (S_ISDIR(st.st_mode)) return NoFollowKind::Folder;
  return NoFollowKind::Other;
}

bool HeldFolder::IdentityOf(const std::string& name, FileIdentity& identity) const {
  return IdentityAt(static_cast<int>(handle_), name.c_str(), AT_SYMLINK_NOFOLLOW, identity);
}

bool HeldFolder::Identity(FileIdentity& identity) const {
  return IdentityAt(static_cast<int>(handle_), "", AT_EMPTY_PATH, identity);
}

Made HeldFolder::CreateFile(const std::string& name, EntryFile& file, ErrorCode& error) const {
  if (InjectedCreateFault(error)) return Made::Failed;
  const int fd =
      openat(static_cast<int>(handle_), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  const Made made = Outcome(fd < 0 ? -1 : 0, error);
  if (made == Made::Made) file.Hold(fd, Below(path_, name));
  return made;
}

Made HeldFolder::CreateUnnamedFile(EntryFile& file, ErrorCode& error) const {
  if (InjectedCreateFault(error)) return Made::Failed;
  const int fd = openat(static_cast<int>(handle_), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = static_cast<ErrorCode>(errno);
    return Made::Failed;
  }
  file.Hold(fd, path_);
  return Made::Made;
}

bool HeldFolder::NameUnnamedFile(const EntryFile& file, const std::string& name, ErrorCode& error) const {
  if (FaultHit("move")) {
    error = InjectedErrorCode("move");
    return false;
  }
  // Named through its own descriptor: no path is resolved for it. The
  // system refuses that (ENOENT) to a process that may not, and the file is
  // then named through /proc, which leads to the same descriptor.
  const int fd = static_cast<int>(file.Handle());
  if (linkat(fd, "", static_cast<int>(handle_), name.c_str(), AT_EMPTY_PATH) == 0) return true;
  if (errno == ENOENT) {
    char from[64];
    std::snprintf(from, sizeof from, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, from, static_cast<int>(handle_), name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  }
  error = static_cast<ErrorCode>(errno);
  return false;
}

bool HeldFolder::OpenOwnFile(const std::string& name, const FileIdentity& expected, EntryFile& file, bool& mismatch,
                             ErrorCode& error) const {
  // Not emptied on opening, and never waiting on a pipe put at the name.
  int fd = -1;
  if (!OpenIfOwn(static_cast<int>(handle_), name, O_WRONLY | O_NONBLOCK, expected, fd, mismatch, error)) return false;
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || ftruncate(fd, 0) != 0) {
    error = static_cast<ErrorCode>(errno);
    close(fd);
    return false;
  }
  file.Abandon();
  file.Hold(fd, Below(path_, name));
  return true;
}

bool HeldFolder::OpenLinkSource(const std::string& name, const FileIdentity& expected, EntryFile& source,
                                bool& mismatch, ErrorCode& error) const {
  // O_PATH takes a link entry's own link as well as a file, opening neither.
  int fd = -1;
  if (!OpenIfOwn(static_cast<int>(handle_), name, O_PATH, expected, fd, mismatch, error)) return false;
  source.Abandon();
  source.Hold(fd, Below(path_, name));
  return true;
}

Made HeldFolder::MakeSymlink(const std::string& name, const std::string& target, LinkTo, ErrorCode& error) const {
  if (InjectedCreateFault(error)) return Made::Failed;
  return Outcome(symlinkat(target.c_str(), static_cast<int>(handle_), name.c_str()), error);
}

Made HeldFolder::MakeHardLink(const EntryFile& source, const std::string& name, ErrorCode& error) const {
  if (InjectedCreateFault(error)) return Made::Failed;
  char from[64];
  std::snprintf(from, sizeof from, "/proc/self/fd/%d", static_cast<int>(source.Handle()));
  if (linkat(AT_FDCWD, from, static_cast<int>(handle_), name.c_str(), AT_SYMLINK_FOLLOW) == 0) return Made::Made;
  if (errno == EEXIST || access("/proc/self/fd", F_OK) == 0) return Outcome(-1, error);
  // No /proc: linked by the source's name, then the new name must be that
  // very file, else it is taken back.
  if (linkat(AT_FDCWD, source.path_.c_str(), static_cast<int>(handle_), name.c_str(), 0) != 0) {
    return Outcome(-1, error);
  }
  FileIdentity made, expected;
  if (IdentityOf(name, made) && IdentityAt(static_cast<int>(source.Handle()), "", AT_EMPTY_PATH, expected) &&
      made == expected) {
    return Made::Made;
  }
  unlinkat(static_cast<int>(handle_), name.c_str(), 0);
  error = EXDEV;
  return Made::Failed;
}

Made HeldFolder::MakeSpecial(const std::string& name, std::uint32_t type, std::uint64_t device,
                             ErrorCode& error) const {
  if (InjectedCreateFault(error)) return Made::Failed;
  return Outcome(mknodat(static_cast<int>(handle_), name.c_str(), static_cast<mode_t>(type) | 0600,
                         static_cast<dev_t>(device)),
                 error);
}

bool HeldFolder::MoveNoReplace(const std::string& from, const HeldFolder& into, const std::string& to,
                               ErrorCode& error) const {
  if (FaultHit("move")) {
    error = InjectedErrorCode("move");
    return false;
  }
  const int here = static_cast<int>(handle_), there = static_cast<int>(into.handle_);
  if (renameat2(here, from.c_str(), there, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
    error = static_cast<ErrorCode>(errno);
    return false;
  }
  // A file system without RENAME_NOREPLACE: a second name that cannot
  // replace, then the first one goes.
  if (linkat(here, from.c_str(), there, to.c_str(), 0) != 0) {
    error = static_cast<ErrorCode>(errno);
    return false;
  }
  unlinkat(here, from.c_str(), 0);
  return true;
}

bool HeldFolder::Remove(const std::string& name) const {
  const int fd = static_cast<int>(handle_);
  struct stat st {};
  if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (FaultHit("remove-own")) return false;
  if (S_ISDIR(st.st_mode)) return unlinkat(fd, name.c_str(), AT_REMOVEDIR) == 0;
  return unlinkat(fd, name.c_str(), 0) == 0;
}

void HeldFolder::ApplyMeta(const std::string& name, const StoredMeta& meta, MetaOf kind) const {
  const int fd = static_cast<int>(handle_);
  if (kind == MetaOf::Folder) {
    HeldFolder child;
    ErrorCode error = 0;
    if (OpenFolder(name, child, error) == ChildKind::Folder) child.ApplyOwnMeta(meta);
    return;
  }
  // The system keeps no permissions of a link. A pipe or device is not
  // opened for itself (that would wait or act), so its name is used.
  if (kind == MetaOf::Special) (void)fchmodat(fd, name.c_str(), static_cast<mode_t>(meta.mode & 0777), 0);
  struct timespec times[2];
  if (StoredTimesOf(meta, times)) (void)utimensat(fd, name.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

void HeldFolder::ApplyOwnMeta(const StoredMeta& meta) const {
  ApplyStoredMetaToHandle(static_cast<int>(handle_), meta);
}

bool HeldFolder::SpellingOf(const std::string& name, std::string& spelled) const {
  if (KindOf(name) == NoFollowKind::Missing) return false;
  spelled = name;
  return true;
}

bool HeldFolder::WriteZoneStream(const std::string& name, const std::string& bytes) const {
  // Natively a plain file "<name>:Zone.Identifier", only under the test hook.
  if (std::getenv("QB_ARC_TEST_ZONE") == nullptr) return true;
  const std::string stream = name + ":Zone.Identifier";
  const int fd = openat(static_cast<int>(handle_), stream.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                        0666);
  if (fd < 0) return false;
  ErrorCode error = 0;
  const bool written = WriteAll(fd, bytes.data(), bytes.size(), error);
  return close(fd) == 0 && written;
}

}  // namespace os
