// The self-updater's entry: the main window hands over who is updating and
// through which window, and by which message, the other instances are asked
// whether they are busy and to close (the window lies above the updater), and
// StartUpdater decides, once per process, whether the update check runs.
#pragma once

#include <windows.h>

namespace qbzip {

// Filled by the main window; StartUpdater copies what it keeps, so the
// texts need only live for the call.
struct UpdaterConfig {
  const char* appId = nullptr;           // the manifest's app id: "zip"
  const char* version = nullptr;         // the running version (ProgramVersion)
  const wchar_t* productName = nullptr;  // caption of the updater's boxes; "Quorbit Zip"
  HWND closeWindow = nullptr;            // this instance's QBZipUpdClose window
  UINT busyQuery = 0;                    // the close window's busy query (UpdBusyMessage)
};

// Starts the update check on a thread of its own, at most once per process
// (a second call does nothing). Nothing starts in a probe or test run, with
// QB_NOUPDATE set, or with the development marker beside the program.
void StartUpdater(const UpdaterConfig* config);

}  // namespace qbzip
