// The default-archiver script resources\Quorbit-SetDefaultZip.ps1 run by
// Windows PowerShell, hidden: where both lie, how one run is made and read,
// and the whole hand-over of held extensions (default_script_rules.h).
// Every call blocks its thread while the script runs; never the UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "desktop/integration/default_script_rules.h"

namespace qbzip {

// powershell.exe of the Windows system folder, by full path (never looked
// up in the current folder or the search path); empty when the system
// folder cannot be had.
std::wstring PowerShellPath();
// The script beside the program (resources\), empty when it is not a file.
std::wstring SetDefaultScriptPath();

// Runs PowerShell hidden with `parameters` and returns what it wrote to
// standard output and error, decoded as UTF-8; empty when it did not start.
// A run still going after `timeoutMs`, writing or not, is ended with exit
// code 1 and what it wrote until then is returned.
std::wstring RunPowerShell(const std::wstring& parameters, std::uint32_t timeoutMs);

// The current user's SID as text ("S-1-5-..."); empty on any failure.
std::wstring CurrentUserSid();

// The host of this system: the installed script, this program, PowerShell,
// an elevated start through "runas" that is not waited for.
DefaultScriptHost SystemDefaultScriptHost();

std::vector<std::wstring> VerifyDefaultScript(const std::vector<std::wstring>& extensions);
DefaultScriptOutcome RunDefaultAppScript(const std::vector<std::wstring>& held, bool elevate, bool allowPicker);

}  // namespace qbzip
