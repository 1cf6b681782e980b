// Restarting Explorer so that a newly registered shell extension loads, then
// recording the shell-extension stamp in the marker. cmd, taskkill and
// explorer are named by full path in the system folders and run there: a
// program started from Explorer has the folder of the chosen file as its
// current folder, and a cmd.exe or taskkill.exe lying there must never run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "desktop/integration/shell_extension_registration.h"

namespace qbzip {

// Ends every Explorer the user may end and starts a new one; true when the
// desktop's shell window is there within 6 looks 1500 ms apart (each look
// without one opens explorer.exe once more). After a success with `changed`
// and a marker path, the stamp is written to the marker. Sleeps on the
// calling thread.
bool RestartExplorer(const ShellExtState& state);

// The restart's waits and shell-window look, replaceable for tests (the
// process starts stay real). RestartExplorer uses Sleep and GetShellWindow.
struct ExplorerRestartWaits {
  std::function<void(std::uint32_t milliseconds)> sleep;
  std::function<bool()> shellWindowExists;
};
bool RestartExplorerWith(const ShellExtState& state, const ExplorerRestartWaits& waits);

// The command run through cmd.exe: taskkill and explorer by full path.
std::wstring ExplorerRestartCommand(const std::wstring& systemFolder, const std::wstring& windowsFolder);

}  // namespace qbzip
