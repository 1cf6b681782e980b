// Explorer integration as a whole: the shell extension's registration, the
// Windows 11 command, file associations and the default archiver, Explorer's
// restart, and the markers of questions asked. The pieces live in headers of
// their own (included here); this header adds the seam through which tests
// keep every call away from the system. The jobs, a layer below, reach these
// calls only through what integration_services.h hands them.
//
// IntegrationSeam: each call below first asks IntegrationFakes(); while a
// test has installed a seam, the call does what its member says (an empty
// member does nothing: false, empty results) and touches nothing else.
// Without one (the program's own state) the calls do their real work.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "desktop/jobs/association_extensions.h"
#include "desktop/integration/explorer_restart.h"
#include "desktop/integration/file_associations.h"
#include "desktop/integration/integration_files.h"
#include "desktop/integration/integration_paths.h"
#include "desktop/integration/registry_values.h"
#include "desktop/integration/shell_extension_registration.h"
// The updater's probe-run switch (IsUpdProbeRun), reached through here too.
#include "desktop/integration/updater_probe.h"
#include "desktop/integration/win11_menu_controller.h"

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
