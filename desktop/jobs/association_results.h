// What setting the program up as the handler of archives came to, as the
// Explorer integration (a higher layer) hands it to the jobs and the window:
// records only, worded by whoever shows them.
#pragma once

#include <string>
#include <vector>

namespace qbzip {

// What one registration came to.
struct AssociationResult {
  bool ok = false;  // every write, read-back and ownership held, every target set
  std::vector<std::wstring> ownedExtensions;    // free ones that name the program now
  std::vector<std::wstring> heldExtensions;     // held by another program (or unreadable)
  std::vector<std::wstring> setExtensions;      // reported by the script as set
  std::vector<std::wstring> targetExtensions;   // held, for the script, not protected
  std::vector<std::wstring> blockedExtensions;  // reported by the script as protected
};
using AssociationOutcome = AssociationResult;

// Extensions offered to the user (first run), or set (set-as-default).
struct DefaultAppResult {
  bool ok = false;
  std::vector<std::wstring> extensions;
  std::vector<std::wstring> blockedExtensions;
};

}  // namespace qbzip
