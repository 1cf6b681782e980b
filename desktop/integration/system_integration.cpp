#include "desktop/integration/system_integration.h"

#include <utility>

#include "catalogue/platform.h"
#include "desktop/jobs/archive_recognition.h"
#include "desktop/jobs/disk_access.h"
#include "desktop/jobs/utf8.h"

namespace qbzip {

namespace {

IntegrationSeam& Seam() {
  static IntegrationSeam seam;
  return seam;
}

}  // namespace

bool HasUpdProbeArgument(const std::vector<std::wstring>& arguments) {
  for (std::size_t i = 1; i < arguments.size(); ++i)
    if (ToLowerCopy(arguments[i]) == L"--qb-upd-probe") return true;
  return false;
}

bool IsUpdProbeRun() {
  std::vector<std::wstring> arguments;
  return ReadProcessArguments(arguments) && HasUpdProbeArgument(arguments);
}

void WriteTextFileIfSet(const std::wstring& path, const std::wstring& text) {
  if (path.empty() || text.empty()) return;
  ReplaceFileContents(path, ToUtf8(text));
}

ShellExtState EnsureShellExtension() {
  return Seam().ensureShellExtension ? Seam().ensureShellExtension() : ShellExtState{};
}

void EnsureWin11Menu() {
  if (Seam().ensureWin11Menu) Seam().ensureWin11Menu();
}

bool WasAsked(const std::wstring& kind) { return Seam().wasAsked ? Seam().wasAsked(kind) : false; }

void MarkAsked(const std::wstring& kind) {
  if (Seam().markAsked) Seam().markAsked(kind);
}

DefaultAppResult FirstRunAssociations() {
  return Seam().firstRunAssociations ? Seam().firstRunAssociations() : DefaultAppResult{};
}

AssociationResult RegisterFileAssociations(bool runScript, bool allowPicker) {
  return Seam().registerFileAssociations ? Seam().registerFileAssociations(runScript, allowPicker)
                                         : AssociationResult{};
}

void OpenDefaultAppsSettings() {
  if (Seam().openDefaultAppsSettings) Seam().openDefaultAppsSettings();
}

bool RestartExplorer(const ShellExtState& state) {
  return Seam().restartExplorer ? Seam().restartExplorer(state) : false;
}

IntegrationSeam ReplaceIntegrationSeam(IntegrationSeam seam) { return std::exchange(Seam(), std::move(seam)); }

}  // namespace qbzip
