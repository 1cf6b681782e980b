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

#include "desktop/jobs/association_results.h"  // AssociationResult, DefaultAppResult

namespace qbzip {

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
