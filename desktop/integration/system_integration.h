// Explorer integration as the desktop jobs reach it: the shell extension's
// registration, the Windows 11 command, file associations and the default
// archiver, Explorer's restart, and the markers of questions asked.
//
// Until the integration itself is built, the calls that would change the
// system do nothing (false, empty lists) behind IntegrationSeam; tests fill
// the seam with recording fakes. RestartExplorer never runs its taskkill
// here: under Wine it would end Wine's desktop process.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace qbzip {

// The shell-extension refresh record.
struct ShellExtState {
  bool changed = false;
  std::wstring stamp;       // text for the marker file; set only when changed
  std::wstring markerPath;  // the marker file; set only when changed
  std::vector<std::wstring> missingValues;  // registry values written but not read back
};

// What setting the program as the default archiver came to.
struct AssociationResult {
  bool ok = false;
  std::vector<std::wstring> ownedExtensions;
  std::vector<std::wstring> heldExtensions;
  std::vector<std::wstring> setExtensions;      // reported by the default-app script as set
  std::vector<std::wstring> targetExtensions;
  std::vector<std::wstring> blockedExtensions;  // reported as protected by Windows
};
using AssociationOutcome = AssociationResult;

// Extensions offered to the user (first run), or set (set-as-default).
struct DefaultAppResult {
  bool ok = false;
  std::vector<std::wstring> extensions;
  std::vector<std::wstring> blockedExtensions;
};

// Offered for association and as the default archiver, in this order.
inline constexpr std::array<const wchar_t*, 14> AssociationExtensions = {
    L".zip", L".7z", L".rar", L".tar", L".gz", L".tgz", L".bz2",
    L".xz",  L".zst", L".cab", L".lzh", L".iso", L".egg", L".alz"};

// True when an argument after the first of the process command line equals
// "--qb-upd-probe", whatever its letter case.
bool IsUpdProbeRun();
// The same test over an argument list (program first).
bool HasUpdProbeArgument(const std::vector<std::wstring>& arguments);

// Writes `text` as UTF-8 to `path`, replacing it, when both are non-empty.
// Failures are ignored.
void WriteTextFileIfSet(const std::wstring& path, const std::wstring& text);

ShellExtState EnsureShellExtension();
void EnsureWin11Menu();
bool WasAsked(const std::wstring& kind);
void MarkAsked(const std::wstring& kind);
DefaultAppResult FirstRunAssociations();
// May run for seconds; called on worker threads.
AssociationResult RegisterFileAssociations(bool runScript, bool allowPicker);
void OpenDefaultAppsSettings();
bool RestartExplorer(const ShellExtState& state);

// What the calls above do. An empty member does nothing (false, empty
// results). Replace it before any thread that calls it starts.
struct IntegrationSeam {
  std::function<ShellExtState()> ensureShellExtension;
  std::function<void()> ensureWin11Menu;
  std::function<bool(const std::wstring& kind)> wasAsked;
  std::function<void(const std::wstring& kind)> markAsked;
  std::function<DefaultAppResult()> firstRunAssociations;
  std::function<AssociationResult(bool runScript, bool allowPicker)> registerFileAssociations;
  std::function<void()> openDefaultAppsSettings;
  std::function<bool(const ShellExtState& state)> restartExplorer;
};
// Installs `seam` and returns the one it replaces.
IntegrationSeam ReplaceIntegrationSeam(IntegrationSeam seam);

}  // namespace qbzip
