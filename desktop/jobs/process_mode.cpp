/*
 * Holds the two process-wide mode flags, both false until set.
 */
#include "desktop/jobs/process_mode.h"

namespace qbzip {

bool ProbeMode = false;
bool NoUiMode = false;

}  // namespace qbzip
