// The run of the archive browser window, the top of the window's files: it
// opens the archive, runs the test hooks and the probes, starts the updater
// and runs the UI thread's message loop.
#pragma once

#include <string>

namespace qbzip {

// Creates the main window (empty path: no archive), runs the UI thread's
// message loop until it closes and returns the exit code it leaves; 1 when
// the window cannot be created.
int RunMainWindow(const std::wstring& path);

// The translation probe's run (probe_run.h): hooks the text calls, confines
// the captures, then runs the window. Returns the exit code for wWinMain, or
// ends the process itself.
int RunI18nProbe(const std::wstring& outputPath, const std::wstring& archivePath);

}  // namespace qbzip
