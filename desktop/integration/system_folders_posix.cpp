// The native build has no Windows system or user folders: the integration paths that
// need one come back empty, as on a system without them.
#include "desktop/integration/integration_paths.h"

namespace qbzip {

std::wstring AppDataDir() { return {}; }

std::wstring LocalAppDataFolder() { return {}; }

std::wstring SystemFolder() { return {}; }

std::wstring WindowsFolder() { return {}; }

}  // namespace qbzip
