#include "desktop/integration/updater_start.h"

namespace qbzip {

// The update check is not wired in yet: nothing starts.
void StartUpdater(const UpdaterConfig*) {}

}  // namespace qbzip
