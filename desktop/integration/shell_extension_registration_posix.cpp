// The native build has no Explorer to register with: only an installed seam
// does anything.
#include "desktop/integration/shell_extension_registration.h"

#include "desktop/integration/integration_seam.h"

namespace qbzip {

ShellExtState EnsureShellExtension() {
  const IntegrationSeam* fakes = IntegrationFakes();
  return fakes != nullptr && fakes->ensureShellExtension ? fakes->ensureShellExtension() : ShellExtState{};
}

ShellExtState EnsureShellExtensionWith(const RegistrationWriter&) { return {}; }

bool HasShellExtDll() { return false; }

std::wstring IsShellExtRegistered(const std::wstring&) { return {}; }

void RegisterOpenDropTarget(const std::wstring&, bool) {}

bool TestDropTargetObject() { return false; }

}  // namespace qbzip
