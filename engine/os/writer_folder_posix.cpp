#include "engine/os/writer_folder.h"

#include <fcntl.h>
#include <unistd.h>

namespace os {

namespace {

#ifdef O_PATH
constexpr int kFolderOpenFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

}  // namespace

WriterFolder::~WriterFolder() {
  if (folder_ >= 0) close(folder_);
  if (home_ >= 0) close(home_);
}

bool WriterFolder::Open(const std::string& utf8_folder) {
  if (folder_ >= 0) return true;
  int home = open(".", kFolderOpenFlags);
  if (home < 0) return false;
  // O_NOFOLLOW: the destination was resolved before; a link standing there
  // now is not what was checked.
  int folder = open(utf8_folder.c_str(), kFolderOpenFlags | O_NOFOLLOW);
  if (folder < 0) {
    close(home);
    return false;
  }
  home_ = home;
  folder_ = folder;
  return true;
}

bool WriterFolder::Enter() const { return folder_ >= 0 && fchdir(folder_) == 0; }

bool WriterFolder::Leave() const { return home_ < 0 || fchdir(home_) == 0; }

}  // namespace os
