/*
 * Answers path questions and reads or replaces whole files, once through Win32 and once through
 * POSIX calls, with one of the two sets compiled. Failures come back as false or, for a full path,
 * as the path unchanged. A ReadOnlyFile opens in its constructor, so callers ask IsOpen before
 * they read, size or seek; reading and seeking share the one file position.
 */
#include "desktop/jobs/disk_access.h"

#include "catalogue/platform.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#endif

namespace qbzip {

#if defined(_WIN32)

// Any failure counts as absent, also one where the attributes could not be read for lack of
// access.
bool SystemPathExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool SystemIsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::wstring SystemFullPath(const std::wstring& path) {
  if (path.empty()) return path;
  // With no buffer the call returns the length with the terminator, and with a large enough one
  // the length without it: 5, then 4, for "C:\a".
  const DWORD need = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (need == 0) return path;
  std::wstring full(need, L'\0');
  const DWORD got = GetFullPathNameW(path.c_str(), need, full.data(), nullptr);
  // A result of `need` or more means the path grew between the two calls, as when the current
  // folder changed; the buffer then holds no usable path.
  if (got == 0 || got >= need) return path;
  full.resize(got);
  return full;
}

ReadOnlyFile::ReadOnlyFile(const std::wstring& path)
    : handle_(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr)) {}

bool ReadOnlyFile::IsOpen() const { return static_cast<bool>(handle_); }

bool ReadOnlyFile::Read(void* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  DWORD read = 0;
  // At the end of the file ReadFile succeeds with 0 bytes, so true with `got` 0 is how a caller
  // sees the end.
  if (!ReadFile(handle_.get(), buffer, static_cast<DWORD>(size), &read, nullptr)) return false;
  got = read;
  return true;
}

bool ReadOnlyFile::Size(std::uint64_t& size) const {
  LARGE_INTEGER value{};
  if (!GetFileSizeEx(handle_.get(), &value)) return false;
  size = static_cast<std::uint64_t>(value.QuadPart);
  return true;
}

bool ReadOnlyFile::SeekTo(std::uint64_t offset) {
  LARGE_INTEGER target{};
  target.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(handle_.get(), target, nullptr, FILE_BEGIN) != 0;
}

bool ReplaceFileContents(const std::wstring& path, const std::string& bytes) {
  // CREATE_ALWAYS empties an existing file at once, so the old contents are gone even if the write
  // then fails. Share mode 0 keeps others from opening it meanwhile.
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                nullptr));
  if (!file) return false;
  DWORD written = 0;
  return bytes.empty() ||
         (WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
          written == bytes.size());
}

#else

namespace {

std::string NativePath(const std::wstring& path) { return WideToUtf8(path.data(), path.size()); }

}  // namespace

bool SystemPathExists(const std::wstring& path) {
  struct stat info {};
  // stat follows symbolic links, so a link whose target is missing counts as absent.
  return !path.empty() && stat(NativePath(path).c_str(), &info) == 0;
}

bool SystemIsFolder(const std::wstring& path) {
  struct stat info {};
  return !path.empty() && stat(NativePath(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::wstring SystemFullPath(const std::wstring& path) {
  if (path.empty()) return path;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(NativePath(path)), error);
  if (error) return path;
  // Normalising works on the text alone and leaves a separator where a final "." or ".." was: from
  // /a, "x/.." becomes "/a/", which the step below cuts to "/a". The size test there keeps the
  // root "/" whole.
  std::string full = absolute.lexically_normal().string();
  // "x/." and "x/.." name folders themselves, with no separator after them.
  const std::string tail = NativePath(path.substr(path.find_last_of(L'/') + 1));
  if ((tail == "." || tail == "..") && full.size() > 1 && full.back() == '/') full.pop_back();
  return Utf8ToWide(full.data(), full.size());
}

ReadOnlyFile::ReadOnlyFile(const std::wstring& path) {
  fd_ = open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  // A Windows open of a folder for reading fails; so does this one.
  if (fd_ >= 0 && (fstat(fd_, &info) != 0 || S_ISDIR(info.st_mode))) {
    close(fd_);
    fd_ = -1;
  }
}

ReadOnlyFile::~ReadOnlyFile() {
  if (fd_ >= 0) close(fd_);
}

bool ReadOnlyFile::IsOpen() const { return fd_ >= 0; }

// read may deliver less than asked, so the loop goes on until the buffer is full or the file ends.
// A call interrupted by a signal is repeated. After an error `got` still tells how many bytes
// arrived before it.
bool ReadOnlyFile::Read(void* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  while (got < size) {
    const ssize_t n = read(fd_, static_cast<char*>(buffer) + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadOnlyFile::Size(std::uint64_t& size) const {
  struct stat info {};
  if (fstat(fd_, &info) != 0) return false;
  size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

bool ReadOnlyFile::SeekTo(std::uint64_t offset) {
  // lseek returns the new position, or -1 on failure, so equality means the seek worked.
  return lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

bool ReplaceFileContents(const std::wstring& path, const std::string& bytes) {
  std::FILE* file = std::fopen(NativePath(path).c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose writes out what is still buffered, so a full disk may show only here. It stands first
  // in the condition so that the file is closed even after a failed write.
  return std::fclose(file) == 0 && written;
}

#endif

}  // namespace qbzip
