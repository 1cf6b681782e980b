/*
 * Hands out the version text held by the QB_PROGRAM_VERSION macro.
 */
#include "desktop/jobs/program_version.h"

namespace qbzip {

const char* ProgramVersion() { return QB_PROGRAM_VERSION; }

}  // namespace qbzip
