/*
 * Writes the probe file only on a version match and exits with 0 either way, so the file, not the
 * exit code, carries the verdict. A null version counts as empty and never matches.
 */
#include "desktop/integration/updater_probe.h"

#include <windows.h>

#include "catalogue/platform.h"
#include "desktop/integration/update_files.h"

namespace qbzip {

void RunUpdProbe(const char* version) {
  std::vector<std::wstring> arguments;
  if (!ReadProcessArguments(arguments)) arguments.clear();
  const std::string text = ProbeFileText(arguments, version != nullptr ? version : "");
  if (!text.empty()) WriteFileAll(ProgramFolder() + L"\\.qb-probe", text);
  ExitProcess(0);
}

}  // namespace qbzip
