// Native side of the OS layer: POSIX calls, paths are UTF-8 bytes as they are.
#include "engine/os/os.h"

#include <cerrno>
#include <csignal>
#include <cstdio>  // renameat2
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Decodes UTF-8 with the replacement rule of the Windows conversion: each
// maximal invalid subsequence becomes one U+FFFD.
std::wstring DecodeUtf8(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size();
  std::size_t k = 0;
  while (k < n) {
    unsigned char b = p[k];
    if (b < 0x80) {
      out.push_back(static_cast<wchar_t>(b));
      ++k;
      continue;
    }
    int need = 0;
    char32_t cp = 0;
    // Bounds for the first continuation byte. Some lead bytes narrow them below; later
    // continuation bytes always use 0x80 to 0xBF.
    unsigned char lo = 0x80, hi = 0xBF;
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so they fall through to the
    // replacement branch.
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      cp = b & 0x0F;
      // After 0xE0 a smaller second byte would be an overlong form, and after 0xED a larger one
      // would encode a surrogate (U+D800 to U+DFFF).
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      cp = b & 0x07;
      // The same for four bytes: below 0x90 after 0xF0 is overlong, and above 0x8F after 0xF4
      // passes U+10FFFF.
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      out.push_back(static_cast<wchar_t>(0xFFFD));
      ++k;
      continue;
    }
    std::size_t j = k + 1;
    bool ok = true;
    for (int m = 0; m < need; ++m, ++j) {
      unsigned char c = j < n ? p[j] : 0;
      unsigned char min = m == 0 ? lo : 0x80, max = m == 0 ? hi : 0xBF;
      if (j >= n || c < min || c > max) {
        ok = false;
        break;
      }
      // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
      cp = (cp << 6) | (c & 0x3F);
    }
    out.push_back(static_cast<wchar_t>(ok ? cp : 0xFFFD));
    // On failure j stands at the byte that did not fit, which is not consumed but decoded afresh.
    // E2 82 41 thus gives one U+FFFD and then "A".
    k = j;
  }
  return out;
}

// Both are set by InstallInterruptHandler before the handler is registered, so the handler can
// read them from the first signal on.
os::InterruptRoutine g_interrupt = nullptr;
pthread_t g_mainThread;

extern "C" void OnInterruptSignal(int sig) {
  // A signal sent to the process may land on any thread that does not hold
  // it back, such as a compression worker. The rollback must run on the main
  // thread, where InterruptGuard defers it while a registration changes.
  if (!pthread_equal(pthread_self(), g_mainThread)) {
    pthread_kill(g_mainThread, sig);
    return;
  }
  // The routine is expected to end the process itself. If it returns, or none is set, the process
  // still ends here, with 130 for SIGTERM too.
  if (g_interrupt != nullptr) g_interrupt();
  _exit(130);
}

// How many guards are held, and the signal mask from before the outermost one. Neither is locked:
// guards belong on the main thread, whose mask is the one that defers the rollback.
int g_guardDepth = 0;
sigset_t g_guardSaved;

sigset_t InterruptSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// Copies from the current position of `in` to its end. On false, errno still holds the error of
// the failed read or write, and the caller must take it before any other call.
bool CopyBytes(int in, int out) {
  char buffer[65536];
  for (;;) {
    ssize_t got = read(in, buffer, sizeof buffer);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    ssize_t done = 0;
    while (done < got) {
      ssize_t put = write(out, buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += put;
    }
  }
}

// Shared by the move across volumes (O_TRUNC, an existing target is overwritten) and CopyNewFile
// (O_EXCL, an existing target is an error). A target that could not be opened is left alone; one
// that was opened but not completed is removed.
bool CopyInto(const char* from, const char* to, int createFlags, os::ErrorCode& error) {
  int in = open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    error = static_cast<os::ErrorCode>(errno);
    return false;
  }
  struct stat st {};
  // The mode counts only when open() creates the file, and the umask still applies to it.
  mode_t mode = fstat(in, &st) == 0 ? (st.st_mode & 07777) : 0644;
  int out = open(to, O_WRONLY | O_CREAT | O_CLOEXEC | createFlags, mode);
  if (out < 0) {
    error = static_cast<os::ErrorCode>(errno);
    close(in);
    return false;
  }
  bool ok = CopyBytes(in, out);
  // Taken before close(in), which could change errno.
  if (!ok) error = static_cast<os::ErrorCode>(errno);
  close(in);
  // Some file systems report a write error only at close, so a failure here fails the copy. An
  // earlier error is kept, being the cause.
  if (close(out) != 0 && ok) {
    ok = false;
    error = static_cast<os::ErrorCode>(errno);
  }
  if (!ok) unlink(to);
  return ok;
}

// Only the presence of the variable counts, not its value.
bool ZoneEmulated() { return std::getenv("QB_ARC_TEST_ZONE") != nullptr; }

}  // namespace

std::wstring Utf8ToWide(std::string_view text) { return DecodeUtf8(text); }

namespace os {

std::string SystemErrorText(ErrorCode code) {
  char buffer[512];
  // This is the GNU strerror_r, which may return a fixed text and leave the buffer untouched, so
  // only the returned pointer is used.
  const char* text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
  return text != nullptr ? std::string(text) : std::string();
}

bool IsDiskFull(ErrorCode code) { return IsDiskFullErrno(static_cast<int>(code)); }

bool IsNameTaken(ErrorCode code) { return code == EEXIST; }

std::uint32_t ProcessId() { return static_cast<std::uint32_t>(getpid()); }

PathKind KindOfPath(const std::string& path) {
  struct stat st {};
  // stat follows links, so a link whose target is gone counts as Missing.
  if (stat(path.c_str(), &st) != 0) {
    return (errno == ENOENT || errno == ENOTDIR) ? PathKind::Missing : PathKind::Unknown;
  }
  if (S_ISREG(st.st_mode)) return PathKind::File;
  if (S_ISDIR(st.st_mode)) return PathKind::Folder;
  return PathKind::Other;
}

bool MoveReplacing(const std::string& from, const std::string& to, ErrorCode& error) {
  if (FaultHit("move")) {
    error = InjectedErrorCode("move");
    return false;
  }
  if (rename(from.c_str(), to.c_str()) == 0) return true;
  // Only EXDEV, a move between file systems, leads to the copy. The source is removed only once
  // the copy is complete.
  if (errno != EXDEV) {
    error = static_cast<ErrorCode>(errno);
    return false;
  }
  if (!CopyInto(from.c_str(), to.c_str(), O_TRUNC, error)) return false;
  unlink(from.c_str());
  return true;
}

bool MoveNoReplace(const std::string& from, const std::string& to, ErrorCode& error) {
  if (FaultHit("move")) {
    error = InjectedErrorCode("move");
    return false;
  }
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // These errors can mean that RENAME_NOREPLACE is not supported here, so link() is tried, which
  // also refuses a taken name. Any other error, EEXIST among them, goes back to the caller as it
  // is.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
    error = static_cast<ErrorCode>(errno);
    return false;
  }
  if (::link(from.c_str(), to.c_str()) != 0) {
    error = static_cast<ErrorCode>(errno);
    return false;
  }
  unlink(from.c_str());
  return true;
}

bool RemoveFile(const std::string& path, ErrorCode& error) {
  if (FaultHit("remove")) {
    error = InjectedErrorCode("remove");
    return false;
  }
  if (unlink(path.c_str()) == 0) return true;
  error = static_cast<ErrorCode>(errno);
  return false;
}

bool IsReadOnlyFile(const std::string& path) {
  if (FaultHit("readonly")) return true;
  struct stat st {};
  // Looks at the owner's write bit, not at what this process may do: 0444 is read-only even for
  // root. A path that is missing or no regular file gives false.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0;
}

std::string ResolveFileLink(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  std::error_code ec;
  // canonical needs the target to exist, so a dangling link comes back as the path itself.
  std::filesystem::path real = std::filesystem::canonical(path, ec);
  return ec ? path : real.string();
}

bool CopyProtection(const std::string& from, const std::string& to, ErrorCode& error) {
  struct stat st {};
  if (stat(from.c_str(), &st) != 0) {
    error = static_cast<ErrorCode>(errno);
    return false;
  }
  // Owner and group first (changing them clears set-id bits); an ordinary
  // user may not give a file away, and then keeps it: the bits still hold.
  if (chown(to.c_str(), st.st_uid, st.st_gid) != 0 && chown(to.c_str(), static_cast<uid_t>(-1), st.st_gid) != 0) {
  }
  if (chmod(to.c_str(), st.st_mode & 07777) != 0) {
    error = static_cast<ErrorCode>(errno);
    return false;
  }
  return true;
}

void ApplyNewFileProtection(const std::string& path) {
  // The umask can be read only by setting it, so it is put back at once. With 022 the file gets
  // 0644.
  const mode_t mask = umask(0);
  umask(mask);
  chmod(path.c_str(), 0666 & ~mask);
}

bool RemoveOwnPath(const std::string& path) {
  struct stat st {};
  // A path that is already gone is a success. lstat looks at a link itself, so a dangling link
  // still counts as present.
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (FaultHit("remove-own")) return false;
  if (S_ISDIR(st.st_mode)) return rmdir(path.c_str()) == 0;
  if (unlink(path.c_str()) == 0) return true;
  // chmod follows links, so going on would change the permissions of the link's target.
  if (S_ISLNK(st.st_mode)) return false;
  chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);
  return unlink(path.c_str()) == 0;
}

void OpenUpOwnFolder(const std::string& path) {
  struct stat st {};
  // Adds to the stored bits, for example 0555 becomes 0755. A link to a folder is left alone.
  if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) chmod(path.c_str(), (st.st_mode & 07777) | S_IRWXU);
}

bool MakeHardLink(const std::string& existing, const std::string& link, ErrorCode& error) {
  if (FaultHit("link")) {
    error = InjectedErrorCode("link");
    return false;
  }
  if (::link(existing.c_str(), link.c_str()) == 0) return true;
  error = static_cast<ErrorCode>(errno);
  return false;
}

bool CopyNewFile(const std::string& from, const std::string& to, ErrorCode& error) {
  if (FaultHit("copy")) {
    error = InjectedErrorCode("copy");
    return false;
  }
  return CopyInto(from.c_str(), to.c_str(), O_EXCL, error);
}

std::wstring WidePath(const std::string& path) { return Utf8ToWide(path); }

bool CanReplaceNow(const std::string&, ErrorCode& error) {
  if (!FaultHit("replaceable")) return true;
  error = InjectedErrorCode("replaceable");
  return false;
}

std::string PathIdentityKey(const std::string& path) {
  std::error_code ec;
  // Works on the text alone and resolves no links, so the file need not exist. In /w, "a/./b/../c"
  // becomes "/w/a/c".
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return path;
  return absolute.lexically_normal().string();
}

OutputFile::~OutputFile() {
  // An error at this close goes unseen; a caller that needs to know calls Close first.
  if (IsOpen()) close(static_cast<int>(handle_));
}

bool OutputFile::OpenNew(const std::string& path, ErrorCode& error, NewFileAccess access) {
  // Reopening drops the previous file. The handle is cleared before anything can fail, so a failed
  // OpenNew leaves the object closed.
  if (IsOpen()) close(static_cast<int>(handle_));
  handle_ = kNoHandle;
  if (FaultHit("create")) {
    error = InjectedErrorCode("create");
    return false;
  }
  const mode_t mode = access == NewFileAccess::OwnerOnly ? 0600 : 0666;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    error = static_cast<ErrorCode>(errno);
    return false;
  }
  handle_ = fd;
  return true;
}

bool OutputFile::CutAt(std::uint64_t offset, ErrorCode& error) {
  const int fd = static_cast<int>(handle_);
  // ftruncate does not move the write position. After 100 bytes and CutAt(40), the next write
  // would land at 100 and leave a gap of zeros without the lseek.
  if (ftruncate(fd, static_cast<off_t>(offset)) != 0 || lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
    error = static_cast<ErrorCode>(errno);
    return false;
  }
  return true;
}

bool WriteAll(std::intptr_t handle, const void* data, std::size_t size, ErrorCode& error) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // write may take only part of the data: if 4 of 10 bytes went out, the next round sends the
    // other 6. An interrupted call is repeated.
    ssize_t put = write(static_cast<int>(handle), p, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      error = static_cast<ErrorCode>(errno);
      return false;
    }
    p += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

bool OutputFile::Write(const void* data, std::size_t size, ErrorCode& error) {
  if (FaultHit("write")) {
    error = InjectedErrorCode("write");
    return false;
  }
  return WriteAll(handle_, data, size, error);
}

bool OutputFile::Close(ErrorCode& error) {
  if (!IsOpen()) return true;
  int fd = static_cast<int>(handle_);
  // Cleared before close, so that the destructor does not close the descriptor again after a
  // failure, when its number may already belong to another file.
  handle_ = kNoHandle;
  if (close(fd) == 0) return true;
  error = static_cast<ErrorCode>(errno);
  return false;
}

bool ReadZoneStream(const std::string& path, std::size_t maxBytes, std::string& bytes) {
  bytes.clear();
  if (!ZoneEmulated()) return false;
  int fd = open((path + ":Zone.Identifier").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bytes.resize(maxBytes);
  ssize_t got = read(fd, bytes.data(), maxBytes);
  close(fd);
  // An empty stream is reported like a missing one, and `bytes` is empty whenever the result is
  // false.
  if (got <= 0) {
    bytes.clear();
    return false;
  }
  bytes.resize(static_cast<std::size_t>(got));
  return true;
}

bool WriteZoneStream(const std::string& path, const std::string& bytes) {
  if (!ZoneEmulated()) return true;
  // The stream is replaced whole, as a stream would be.
  const int fd = open((path + ":Zone.Identifier").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  ErrorCode error = 0;
  const bool ok = WriteAll(fd, bytes.data(), bytes.size(), error);
  // close comes first in the condition so that the descriptor is released even when the write
  // failed.
  return close(fd) == 0 && ok;
}

void InstallInterruptHandler(InterruptRoutine routine) {
  // Must be called on the main thread, because the calling thread is recorded as the one that runs
  // the rollback.
  g_interrupt = routine;
  g_mainThread = pthread_self();
  struct sigaction action {};
  action.sa_handler = OnInterruptSignal;
  // Holds back both signals while the handler runs, so a SIGTERM cannot break into a rollback
  // begun by SIGINT.
  action.sa_mask = InterruptSignals();
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A reader that goes away must not kill the engine in the middle of a
  // write (that would skip the rollback and leave a temporary or a moved-
  // aside archive behind); writes to the closed pipe just fail, as they do
  // on Windows.
  signal(SIGPIPE, SIG_IGN);
}

void EndProcessNow(int code) { _exit(code); }

bool TargetMissingForRollback(const char* path) {
  struct stat st {};
  return stat(path, &st) != 0;
}

// These calls go straight to the system without FaultHit, whose mutex and allocations have no
// place in a signal handler.
bool MoveForRollback(const char* from, const char* to) { return rename(from, to) == 0; }

bool RemoveForRollback(const char* path) { return unlink(path) == 0; }

InterruptGuard::InterruptGuard() {
  if (g_guardDepth++ == 0) {
    sigset_t set = InterruptSignals();
    // Blocks the signals for the calling thread only. One that lands on a worker is passed to the
    // main thread by OnInterruptSignal and stays pending there until the guard ends.
    pthread_sigmask(SIG_BLOCK, &set, &g_guardSaved);
  }
}

InterruptGuard::~InterruptGuard() {
  // Restores the saved mask rather than unblocking, so signals that were held back before the
  // guard remain so.
  if (--g_guardDepth == 0) pthread_sigmask(SIG_SETMASK, &g_guardSaved, nullptr);
}

// Nothing to do here: the routine runs on the main thread itself, so no separate handler thread
// has to wait for guards.
void LockOutGuards() {}

ErrorCode InjectedErrorCode(std::string_view step) {
  // A failed write looks like a full disk, which IsDiskFull recognises. Other steps report denied
  // access, which IsNameTaken does not take for an existing name.
  return static_cast<ErrorCode>(step == "write" ? ENOSPC : EACCES);
}

void SimulateInterrupt() {
  raise(SIGINT);
  // Only reached when no handler is installed or the signal is held back.
  _exit(130);
}

}  // namespace os
