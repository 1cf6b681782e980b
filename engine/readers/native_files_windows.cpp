// Windows side of the partial-file creation. The C runtime ignores the "x"
// of "wbx", so the file is created with CREATE_NEW, which fails when the
// name exists, and only then handed to a C stream.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include "engine/os/os.h"
#include "engine/readers/native_ops.h"

FileHandle CreateNewFile(const std::string& path) {
  std::wstring wide = os::WidePath(path);
  DeleteFileW(wide.c_str());
  HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "wb");
  if (file == nullptr) {
    _close(fd);
    return nullptr;
  }
  return FileHandle(file);
}
