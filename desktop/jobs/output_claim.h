// A name chosen as free for a new archive stays the job's own until its run
// ends: before the engine starts, the job makes an empty file under it, only
// when nothing stands there (taking the next free name when something does).
// Another program or job then finds the name taken, and the engine's final
// move puts the archive in the claim's place. Whatever the run left under
// the name afterwards is removed only while it is still the claim's own
// empty file: a failed or cancelled run, or a split run that wrote pieces
// instead, leaves nothing there; an archive, or another program's file put
// there meanwhile, stays.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "desktop/jobs/archive_naming.h"

namespace qbzip {

// Which file a claim made: a later file under the same name is another one.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  bool operator==(const FileIdentity& other) const { return volume == other.volume && file == other.file; }
};

enum class ClaimCreate {
  Made,    // an empty file of the job's own now stands under the name
  Taken,   // something stood there already
  Failed,  // no file can be made there (the folder is gone, not writable ...)
};
using ExclusiveCreate = std::function<ClaimCreate(const std::wstring& path, FileIdentity& made)>;

struct NameClaim {
  std::wstring path;      // the name the run writes
  bool held = false;      // the claim's empty file stands under it
  FileIdentity identity;  // that file, while held
};

// `planned` when `create` makes it, else the first of the numbered variants
// after it (UniqueName's, counting on from the planned name's own number)
// that `taken` does not know and `create` makes. When `create` fails
// otherwise, the name it failed on is returned unheld: the engine meets the
// same trouble and says what it is.
NameClaim ClaimFreeName(const std::wstring& planned, const PathPredicate& taken, const ExclusiveCreate& create);

// The system's exclusive create of an empty file.
ClaimCreate CreateClaimFile(const std::wstring& path, FileIdentity& made);
// Removes the file under `path` when it is still the empty file `identity`
// names; anything else there (a folder, a link, another file, the claim
// written into) stays.
void RemoveClaimFile(const std::wstring& path, const FileIdentity& identity);

// A claim on the system's disk for the time of one run, given up when it
// goes out of scope.
class OutputClaim {
 public:
  // `taken` tells the next names to skip (for a split run, also names of
  // which a piece exists).
  OutputClaim(const std::wstring& planned, const PathPredicate& taken);
  ~OutputClaim();
  OutputClaim(const OutputClaim&) = delete;
  OutputClaim& operator=(const OutputClaim&) = delete;

  const std::wstring& Path() const { return claim_.path; }
  // Gives the claim up now (once the run has ended, before its messages).
  void Release();

 private:
  NameClaim claim_;
};

}  // namespace qbzip
