// The program as the current user's handler of archives and disk images:
// its ProgIds, Applications entry, OpenWithProgids, Capabilities and
// RegisteredApplications, and the class default of every extension no other
// program holds. Held extensions go to the default-archiver script
// (default_script.h). Also the once-per-version first-run pass, the markers
// of questions asked and Windows' Default apps page. Everything is written
// under HKEY_CURRENT_USER and the user's application-data folder, silently:
// results are records that callers word.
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

// Registers all single archive extensions and hands the held ones of the
// association list to the script: `elevate` allows its elevated run,
// `allowPicker` its -AllowPicker over -NoSettings. Blocks while the script
// runs (worker threads only). Without resources\quorbit-shellext.dll beside
// the program nothing is written and the result is empty.
AssociationResult RegisterFileAssociations(bool elevate, bool allowPicker);
// Once per program version, the silent registration; on later starts of the
// version only the offer, read from the registry.
DefaultAppResult FirstRunAssociations();

// The marker of a question: ".shell-asked" for "shell", else ".default-asked",
// in the application-data folder; empty without that folder.
std::wstring AskedMarkerPath(const std::wstring& kind);
bool WasAsked(const std::wstring& kind);
void MarkAsked(const std::wstring& kind);
void OpenDefaultAppsSettings();

}  // namespace qbzip
