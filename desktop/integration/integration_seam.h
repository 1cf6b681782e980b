// The seam through which tests keep Explorer integration's calls away from
// the system. The pieces (shell extension registration, Windows 11 command,
// file associations, Explorer's restart) ask it first; it knows none of them
// beyond their result records.
//
// IntegrationSeam: each call below first asks IntegrationFakes(); while a
// test has installed a seam, the call does what its member says (an empty
// member does nothing: false, empty results) and touches nothing else.
// Without one (the program's own state) the calls do their real work.
#pragma once

#include <functional>
#include <string>

#include "desktop/integration/shell_ext_state.h"
#include "desktop/jobs/association_results.h"  // AssociationResult, DefaultAppResult

namespace qbzip {

// Fakes for EnsureShellExtension, EnsureWin11Menu, RestartExplorer and the
// association calls (file_associations.h).
struct IntegrationSeam {
  std::function<ShellExtState()> ensureShellExtension;
  std::function<void()> ensureWin11Menu;
  std::function<bool(const std::wstring& kind)> wasAsked;
  std::function<void(const std::wstring& kind)> markAsked;
  std::function<DefaultAppResult()> firstRunAssociations;
  std::function<AssociationResult(bool elevate, bool allowPicker)> registerFileAssociations;
  std::function<void()> openDefaultAppsSettings;
  std::function<bool(const ShellExtState& state)> restartExplorer;
  // False only in the program's own seam (the one in place at start): then
  // the calls do their real work and the members are not used.
  bool replacesSystem = true;
};
// Installs `seam` and returns the one it replaces (put that back to return
// to the system). Replace it before any thread that calls it starts.
IntegrationSeam ReplaceIntegrationSeam(IntegrationSeam seam);
// The installed fakes, or null while the calls reach the system.
const IntegrationSeam* IntegrationFakes();

}  // namespace qbzip
