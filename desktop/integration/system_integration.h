// Explorer integration as a whole: the shell extension's registration, the
// Windows 11 command, file associations and the default archiver, Explorer's
// restart, and the markers of questions asked. The pieces live in headers of
// their own, included here with the seam through which tests keep every call
// away from the system (integration_seam.h). The jobs, a layer below, reach
// these calls only through what integration_services.h hands them.
#pragma once

#include "desktop/jobs/association_extensions.h"
#include "desktop/integration/explorer_restart.h"
#include "desktop/integration/file_associations.h"
#include "desktop/integration/integration_files.h"
#include "desktop/integration/integration_paths.h"
#include "desktop/integration/integration_seam.h"
#include "desktop/integration/registry_values.h"
#include "desktop/integration/shell_extension_registration.h"
// The updater's probe-run switch (IsUpdProbeRun), reached through here too.
#include "desktop/integration/updater_probe.h"
#include "desktop/integration/win11_menu_controller.h"
