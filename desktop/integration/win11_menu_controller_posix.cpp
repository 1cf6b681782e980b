// The native build has no Windows 11 menu: only an installed seam does
// anything.
#include "desktop/integration/win11_menu_controller.h"

#include "desktop/integration/integration_seam.h"

namespace qbzip {

void EnsureWin11Menu() {
  const IntegrationSeam* fakes = IntegrationFakes();
  if (fakes != nullptr && fakes->ensureWin11Menu) fakes->ensureWin11Menu();
}

}  // namespace qbzip
