// The small file and text operations the ALZ and EGG readers share. Files
// are plain C streams opened for binary reading without any sharing
// restriction, so an archive another program still holds open can be read.
//
// The platform side (reader_files_windows.cpp / reader_files_posix.cpp)
// holds only what differs: wide paths and code page 949 on Windows, byte
// paths and iconv natively.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct FileCloser {
  void operator()(std::FILE* file) const {
    if (file != nullptr) std::fclose(file);
  }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Opens a file named by a UTF-8 path for binary reading ("rb"). Null when
// the path does not convert or the file cannot be opened.
FileHandle OpenForRead(const std::string& path);

// Positions a stream at a 64-bit offset.
bool SeekFile(std::FILE* file, std::uint64_t offset);

// Size in bytes of a file named by a UTF-8 path, links followed; 0 when it
// cannot be determined.
std::uint64_t FileSize(const std::string& path);

// Calls `visit` with the name (UTF-8, as the file system spells it) of every
// entry of a folder, not recursive, in the order the folder yields them,
// until `visit` answers false. Stops quietly on an iteration error; an
// unopenable folder yields nothing.
void ForEachFolderEntry(const std::string& folder, const std::function<bool(const std::string& name)>& visit);
// True when the path names a regular file, links followed.
bool IsRegularFile(const std::string& path);

// The separator that joins a folder and a file name on this platform.
char PathSeparator();

// Decodes code page 949 (Korean) bytes into UTF-8. False when the bytes are
// not valid code page 949 or a conversion fails.
bool Cp949ToUtf8(std::string_view bytes, std::string& utf8);

// Lower-cases A to Z and leaves every other byte as it is.
std::string LowerAscii(std::string_view text);
// Decimal text of an unsigned 64-bit number.
std::string PositionText(std::uint64_t n);

// Little-endian numbers from a byte buffer.
inline std::uint16_t Le16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t Le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t Le64(const unsigned char* p) {
  return static_cast<std::uint64_t>(Le32(p)) | (static_cast<std::uint64_t>(Le32(p + 4)) << 32);
}
