// The updater thread: one pass from the notice after an update to handing
// the program over to a new installer (or one result line saying why not).
#pragma once

#include <windows.h>

#include <string>

#include "desktop/integration/update_manifest.h"

namespace qbzip {

// StartUpdater's own copy of the configuration; lives until the process ends.
struct StoredUpdaterConfig {
  std::string appId;
  std::string version;
  std::wstring productName;
  HWND closeWindow = nullptr;
  UINT busyQuery = 0;  // 0: no instance is asked, none waited for
};

inline constexpr const wchar_t* kHomepage = L"https://quorbit.app/zip";

// Thread procedure over a StoredUpdaterConfig; returns 0.
DWORD WINAPI UpdaterThread(void* storedConfig);
// The run itself, on the calling thread.
void RunUpdater(const StoredUpdaterConfig& config);

// Keeps the last-version file current and shows the notice after a rise.
void ShowUpdatedNotice(const StoredUpdaterConfig& config, const std::wstring& stateFolder);

// Blocks until no instance reports busy to `busyQuery` sent to
// `closeWindow`; hides `progressWindow` (may be null) while it waits.
void WaitWhileBusy(HWND closeWindow, UINT busyQuery, HWND progressWindow);
// The machine's installer rolled `entry`'s latest version back last time.
bool MachineRefusesTarget(const UpdateEntry& entry);
// Closes the progress window and shows `text` with the homepage offer.
void UpdateFallback(const std::wstring& caption, const wchar_t* text);
// Dispatches the calling thread's messages for `milliseconds`.
void PumpFor(DWORD milliseconds);

}  // namespace qbzip
