// Lets the disk writer work with names relative to the destination.
//
// The writer's refusal to write through links looks at every folder of the
// name it is given, one system call or more each. Handed an absolute name it
// walks the whole destination path again for every entry; from inside the
// destination it only walks the entry's own folders. The process stays in
// its own working folder except while a writer call runs, so every other
// path of the run means what it meant before.
#pragma once

#include <string>

namespace os {

class WriterFolder {
 public:
  WriterFolder() = default;
  WriterFolder(const WriterFolder&) = delete;
  WriterFolder& operator=(const WriterFolder&) = delete;
  ~WriterFolder();

  // Holds on to `utf8_folder` (an existing folder, not a link) and the
  // current working folder. False where this is not available (Windows,
  // whose writer keeps its own long-path handling of absolute names) or
  // when either cannot be opened; the names then stay absolute.
  bool Open(const std::string& utf8_folder);
  bool IsOpen() const { return folder_ >= 0; }

  // Makes the held folder the working folder, and back. Enter is only
  // called when Open succeeded.
  bool Enter() const;
  bool Leave() const;

 private:
  int folder_ = -1;
  int home_ = -1;
};

}  // namespace os
