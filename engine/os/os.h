// The engine's thin OS layer. Everything that differs between Windows and
// the native (POSIX) build sits behind these functions: os_windows.cpp and
// os_posix.cpp are the two sides, os_common.cpp holds what both share.
//
// All paths are UTF-8 texts. On Windows they are turned into wide paths
// (with the "\\?\" prefix where a long path needs it) only here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The engine's own UTF-8 <-> UTF-16 pair. On the native build wchar_t holds
// whole code points, so the "UTF-16" side is UTF-32 there.
//
// Utf8ToWide: invalid bytes become U+FFFD; an empty text gives an empty text.
std::wstring Utf8ToWide(std::string_view text);
// WideToUtf8: nullptr gives the empty text; unpaired surrogates become U+FFFD;
// every code point is written in its shortest form.
std::string WideToUtf8(const wchar_t* text);
std::string WideToUtf8(std::wstring_view text);

namespace os {

// errno on the native build, GetLastError() on Windows.
using ErrorCode = std::uint32_t;

// The system's own text for an error code (as FormatMessageW / strerror
// give it), UTF-8, without a trailing line break.
std::string SystemErrorText(ErrorCode code);

// Whether a system error code says that the disk (or the user's quota on it)
// is full; IsDiskFullErrno the same for a C errno value, which is what the
// archive library reports on both builds.
bool IsDiskFull(ErrorCode code);
bool IsDiskFullErrno(int code);
// Whether a creation failed because the name is taken already.
bool IsNameTaken(ErrorCode code);

std::uint32_t ProcessId();

enum class PathKind { Missing, File, Folder, Other, Unknown };
// File status following links. Unknown when the status cannot be read for a
// reason other than "not found".
PathKind KindOfPath(const std::string& path);

// Moves `from` onto `to`, replacing a file of that name; a move across
// volumes is done as a copy (MoveFileExW with REPLACE_EXISTING and
// COPY_ALLOWED on Windows, rename with a copy fallback natively).
bool MoveReplacing(const std::string& from, const std::string& to, ErrorCode& error);
// Moves `from` onto `to` only while nothing has that name, in one step:
// whatever stands there, or appears there up to the move, stays, and the
// move fails with an error IsNameTaken knows (MoveFileExW without
// REPLACE_EXISTING on Windows; renameat2 with RENAME_NOREPLACE natively, or
// on a file system without it a second name made by link() and the first
// then removed). Both names are in one folder. Fault step "move", as for
// MoveReplacing.
bool MoveNoReplace(const std::string& from, const std::string& to, ErrorCode& error);
// Deletes one file (not a folder).
bool RemoveFile(const std::string& path, ErrorCode& error);
// Whether the file is marked read-only: the read-only attribute on Windows,
// no write permission for its owner natively. An edit refuses such an
// archive rather than replace it with a writable one. Fault step
// "readonly": the look finds the flag.
bool IsReadOnlyFile(const std::string& path);
// The file a symbolic link (or a chain of them) names; the path itself when
// it is no link or cannot be resolved. An edit replaces that file and leaves
// the link a link.
std::string ResolveFileLink(const std::string& path);
// Gives `to`, a new file of the engine's, what protects `from`: natively its
// permission bits, owner and group (where the process may set them); on
// Windows its attributes and its access rights (the DACL, inherited or not).
bool CopyProtection(const std::string& from, const std::string& to, ErrorCode& error);
// Gives a new file of the engine's the permissions any new file gets (its
// temporaries are made private while they are written): natively 0666 less
// the umask; on Windows it already inherits its folder's.
void ApplyNewFileProtection(const std::string& path);

// For taking back what the run itself made: removes a file or a link (never
// what a link points at) or an empty folder; a file marked read-only is made
// writable first. Long paths work on Windows. True when nothing stands at
// the path afterwards. Fault step "remove-own": the path stays.
bool RemoveOwnPath(const std::string& path);
// Gives the owner full access to a folder the run made (an archive may have
// stored it read-only), so that what is in it can be removed.
void OpenUpOwnFolder(const std::string& path);
// Makes `link` a second name of `existing`. Fails where the volume has no
// hard links; callers then copy.
bool MakeHardLink(const std::string& existing, const std::string& link, ErrorCode& error);
// Copies a file's bytes to a new file `to`, which must not exist yet.
bool CopyNewFile(const std::string& from, const std::string& to, ErrorCode& error);

// The path in the form Windows file calls take: wide, separators turned into
// backslashes and "\\?\" prefixed when it is long. Natively the wide form of
// the text, unchanged.
std::wstring WidePath(const std::string& path);

// A key under which two paths naming the same file compare equal: on Windows
// the absolute path with backslashes, upper-cased the way NTFS compares
// names; natively the absolute, lexically normal path (case kept).
std::string PathIdentityKey(const std::string& path);

// Writes all bytes to an open file (a HANDLE on Windows, a descriptor
// natively) or fails.
bool WriteAll(std::intptr_t handle, const void* data, std::size_t size, ErrorCode& error);

// Whether the archive at `path` can be replaced now, as SafeReplace's
// final move replaces it: on Windows the file is opened for a moment with
// DELETE access and every sharing, which another program's handle that
// does not share deletion refuses (and the move would be refused later);
// natively nothing holds a file against being replaced, and the answer is
// yes. False with the system's error. Fault step "replaceable".
bool CanReplaceNow(const std::string& path, ErrorCode& error);

// How a new file of the engine's is made accessible.
enum class NewFileAccess {
  AnyNewFile,  // natively 0666 less the umask
  OwnerOnly,   // natively 0600: a temporary may hold what a protected archive does
};

// A file written by the engine itself (temporaries, split pieces). On
// Windows it is opened so that it can be deleted while open, which lets the
// interrupt rollback remove a temporary that is still being written.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Creates the file only when nothing has that name, not even a symbolic
  // link (IsNameTaken of the error otherwise), so what it writes can never
  // land in someone else's file (O_CREAT | O_EXCL | O_NOFOLLOW natively,
  // CREATE_NEW on Windows). Fault step "create".
  bool OpenNew(const std::string& path, ErrorCode& error, NewFileAccess access = NewFileAccess::AnyNewFile);
  // Cuts the open file off at `offset` and writes on from there: an output
  // that starts again, or goes on behind what it wrote, keeps its handle.
  bool CutAt(std::uint64_t offset, ErrorCode& error);
  // Writes all bytes or fails.
  bool Write(const void* data, std::size_t size, ErrorCode& error);
  bool Close(ErrorCode& error);
  bool IsOpen() const { return handle_ != kNoHandle; }

 private:
  static constexpr std::intptr_t kNoHandle = -1;
  std::intptr_t handle_ = kNoHandle;
};

// Mark of the web: the bytes of the path's ":Zone.Identifier" stream.
// Natively there are no streams and both calls do nothing, unless the test
// hook QB_ARC_TEST_ZONE is set: then "<path>:Zone.Identifier" is a plain file
// of that literal name, which is also what Wine does with such a path, so the
// same end-to-end tests run on both builds.
// ReadZoneStream reads at most maxBytes; false when there is no stream.
bool ReadZoneStream(const std::string& path, std::size_t maxBytes, std::string& bytes);
bool WriteZoneStream(const std::string& path, const std::string& bytes);

// Console interrupt. The routine runs on SIGINT and SIGTERM natively (as a
// signal handler on the thread that installed it, so it may only use the
// *ForRollback calls below; a signal caught by another thread is passed on
// to that one) and from
// SetConsoleCtrlHandler on Windows (on a thread of its own, while the main
// thread keeps running). It must end the process.
using InterruptRoutine = void (*)();
void InstallInterruptHandler(InterruptRoutine routine);

// Ends the process at once with `code`: no exit handlers, no flushing.
[[noreturn]] void EndProcessNow(int code);

// Handler-safe file calls for the rollback: no allocation, no locks, only
// async-signal-safe system calls natively. Paths are zero-terminated UTF-8.
// TargetMissingForRollback: true when the path does not exist or its status
// cannot be determined.
bool TargetMissingForRollback(const char* path);
bool MoveForRollback(const char* from, const char* to);
bool RemoveForRollback(const char* path);

// Keeps the interrupt routine from running while the main thread changes
// state that the routine reads. Natively SIGINT and SIGTERM are held back
// (and delivered when the guard ends); on Windows the handler thread waits
// for the guard instead. Guards nest (only the outermost one counts).
class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;
};
// For the Windows handler thread: waits until no guard is held, then keeps
// every later guard, and every later handler thread, waiting for good (the
// process is about to end).
void LockOutGuards();

// Test seam for failures and interruptions at a chosen step. The plan comes
// from QB_ARC_TEST_FAIL (read once) or from SetFaultPlan: a comma-separated
// list of "<step>:<n>" (the n-th call of that step fails with a system
// error), "<step>:<n>:interrupt" (the n-th call delivers a console
// interrupt instead, as if the user had pressed Ctrl+C at that moment) or
// "<step>:<n>:await=<path>" (the n-th call waits until a file or folder of
// that name exists and then goes on: a test does something to the disk at
// exactly that point of the run and then makes the file; the path holds no
// comma), or "<step>:<n>:hold=<path>" (the same, after the run has made
// "<path>.held" to say it is there). Steps: move, remove, link, copy,
// write, create, and any word the engine passes to FaultHit itself.
void SetFaultPlan(const std::string& plan);
// Counts one call of `step`; true when this call must fail. An interrupt
// entry never returns.
bool FaultHit(std::string_view step);
// The error code a failing step reports.
ErrorCode InjectedErrorCode(std::string_view step);

// Delivers a console interrupt the way the system would: raise(SIGINT)
// natively, the console handler on a new thread on Windows. Does not return.
[[noreturn]] void SimulateInterrupt();

}  // namespace os
