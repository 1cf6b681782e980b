/*
 * Keeps one process-wide seam, built on first use with replacesSystem false, so IntegrationFakes
 * gives null until ReplaceIntegrationSeam swaps in a replacing one and hands back the old.
 */
#include "desktop/integration/integration_seam.h"

#include <utility>


namespace qbzip {

namespace {

IntegrationSeam ProgramSeam() {
  IntegrationSeam seam;
  seam.replacesSystem = false;
  return seam;
}

IntegrationSeam& Seam() {
  static IntegrationSeam seam = ProgramSeam();
  return seam;
}

}  // namespace

IntegrationSeam ReplaceIntegrationSeam(IntegrationSeam seam) { return std::exchange(Seam(), std::move(seam)); }

const IntegrationSeam* IntegrationFakes() { return Seam().replacesSystem ? &Seam() : nullptr; }

}  // namespace qbzip
