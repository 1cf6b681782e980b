// The temporary file an add or an edit writes its archive into, beside the
// file it is to become: "<target>.qb-tmp-<pid>", or, where anything stands
// under that name (a file, a folder, a link), the first free
// "<target>.qb-tmp-<pid>-<n>" (n from 2 on). It is made only where nothing stands, so the
// run never writes into, cuts or follows what another program or user put
// there, and it is written through the one handle that made it until the
// archive is complete. Once made it is registered for the rollback and
// named on a flushed info line ({"op":"info","msg":"write temporary=<path>"}),
// so the desktop, after a run that did not finish, removes that file and no
// other.
#pragma once

#include "engine/os/os.h"

#include <string>

class TemporaryArchive {
 public:
  // Makes the temporary beside `target`. False with the message (the
  // system's, or the full-disk one).
  bool Create(const std::string& target, std::string& message);
  const std::string& Path() const { return path_; }
  os::OutputFile& File() { return file_; }
  // Closes the file once the archive in it is complete. False with the
  // message of the write that failed.
  bool Close(std::string& message);
  // Closes the file of a run that failed, before its error line (the
  // rollback then removes the name).
  void Abandon();

 private:
  std::string path_;
  os::OutputFile file_;
};
