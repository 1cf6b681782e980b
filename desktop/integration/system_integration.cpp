/*
 * Keeps the one process-wide integration seam and recognises the updater's probe argument. The
 * seam starts as one that replaces nothing, so IntegrationFakes returns null until
 * ReplaceIntegrationSeam installs another.
 */
#include "desktop/integration/system_integration.h"

#include <utility>

#include "catalogue/platform.h"
#include "desktop/jobs/archive_recognition.h"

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

bool HasUpdProbeArgument(const std::vector<std::wstring>& arguments) {
  // Starts at 1 to skip the program's own name.
  for (std::size_t i = 1; i < arguments.size(); ++i)
    if (ToLowerCopy(arguments[i]) == L"--qb-upd-probe") return true;
  return false;
}

bool IsUpdProbeRun() {
  std::vector<std::wstring> arguments;
  return ReadProcessArguments(arguments) && HasUpdProbeArgument(arguments);
}

// Hands back the previous seam so that the caller can restore it later.
IntegrationSeam ReplaceIntegrationSeam(IntegrationSeam seam) { return std::exchange(Seam(), std::move(seam)); }

const IntegrationSeam* IntegrationFakes() { return Seam().replacesSystem ? &Seam() : nullptr; }

}  // namespace qbzip
