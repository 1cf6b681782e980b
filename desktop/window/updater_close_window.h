// The hidden window through which the updater asks this process whether it
// is busy and asks it to close.
#pragma once

#include <windows.h>

namespace qbzip {

inline constexpr const wchar_t* kUpdCloseWindowClass = L"QBZipUpdClose";
inline constexpr const wchar_t* kBusyQueryMessage = L"Quorbit.QbUpd.Busy";

// Once per process: marks the process busy for good (every busy query is
// answered yes, close requests are ignored) and creates the hidden window.
// A job switch calls it before its job runs.
void CreateBusyUpdCloseWindow();

// The browser window's close window, owned by `owner`; null on failure.
HWND CreateUpdCloseWindow(HWND owner);

}  // namespace qbzip
