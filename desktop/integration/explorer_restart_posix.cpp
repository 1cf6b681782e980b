// The native build has no Explorer to restart: only an installed seam does
// anything.
#include "desktop/integration/explorer_restart.h"

#include "desktop/integration/integration_seam.h"

namespace qbzip {

bool RestartExplorer(const ShellExtState& state) {
  const IntegrationSeam* fakes = IntegrationFakes();
  return fakes != nullptr && fakes->restartExplorer ? fakes->restartExplorer(state) : false;
}

bool RestartExplorerWith(const ShellExtState&, const ExplorerRestartWaits&) { return false; }

}  // namespace qbzip
