// Native side of the readers' file operations: paths are bytes, code page
// 949 goes through iconv.
#include "engine/readers/reader_files.h"

#include <dirent.h>
#include <iconv.h>
#include <sys/stat.h>

#include <cerrno>

// Works on path bytes exactly as given, through stdio, stat and readdir; text is converted only in
// Cp949ToUtf8, which opens its own iconv converter for the call. Failures come back as null, false
// or 0 with no reason attached, so a FileSize of 0 can mean an empty file or an unreadable one.
FileHandle OpenForRead(const std::string& path) { return FileHandle(std::fopen(path.c_str(), "rb")); }

bool SeekFile(std::FILE* file, std::uint64_t offset) {
  // A larger value would turn negative in the signed off_t.
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

std::uint64_t FileSize(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0 || status.st_size < 0) return 0;
  return static_cast<std::uint64_t>(status.st_size);
}

void ForEachFolderEntry(const std::string& folder, const std::function<bool(const std::string& name)>& visit) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  for (;;) {
    dirent* item = readdir(dir);
    if (item == nullptr) break;
    std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    if (!visit(name)) break;
  }
  closedir(dir);
}

bool IsRegularFile(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

char PathSeparator() { return '/'; }

namespace {
struct IconvHandle {
  iconv_t handle;
  // Closes the converter on whichever return Cp949ToUtf8 takes; -1 is iconv_open's failure value
  // and must not be closed.
  ~IconvHandle() {
    if (handle != reinterpret_cast<iconv_t>(-1)) iconv_close(handle);
  }
};
}  // namespace

bool Cp949ToUtf8(std::string_view bytes, std::string& utf8) {
  utf8.clear();
  if (bytes.empty()) return false;
  IconvHandle converter{iconv_open("UTF-8", "CP949")};
  if (converter.handle == reinterpret_cast<iconv_t>(-1)) return false;
  std::string input(bytes);
  // A code page 949 character of one or two bytes needs at most three in UTF-8, so four per input
  // byte cannot run short.
  std::string output(bytes.size() * 4 + 16, '\0');
  char* in = input.data();
  std::size_t inLeft = input.size();
  char* out = output.data();
  std::size_t outLeft = output.size();
  // A character cut off at the end fails here too, and utf8 then stays empty from the clear above.
  if (iconv(converter.handle, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0) {
    return false;
  }
  output.resize(output.size() - outLeft);
  if (output.empty()) return false;
  utf8 = std::move(output);
  return true;
}
