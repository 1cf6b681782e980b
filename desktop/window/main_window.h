// The main window as the rest of the program reaches it. The archive browser
// itself comes later; until then RunMainWindow opens an empty frame of the
// same class that plays the window's part in start-up and in the tests.
#pragma once

#include <windows.h>

#include <string>

namespace qbzip {

inline constexpr const wchar_t* kMainWindowClass = L"QBZipNativeMain";
inline constexpr const wchar_t* kProbeMainWindowClass = L"QBZipNativeMainProbe";  // updater's probe run

// What AddFilesToArchive reads of the main window (and changes none of).
struct MainWindowState {
  HWND window = nullptr;        // owner of a job's progress window and message boxes
  HWND status = nullptr;        // status bar; part 0 takes a job's last word
  std::wstring archivePath;     // the open archive; empty when none is open
  std::wstring currentFolder;   // "/"-separated folder inside it, no leading or trailing "/"; empty at the root
  std::wstring password;        // known for the open archive; empty when none
};

// Creates the main window (empty path: no archive), runs the UI thread's
// message loop until it closes and returns the exit code it leaves; 1 when
// the window cannot be created.
int RunMainWindow(const std::wstring& path);
// The translation-capture run over `probeFolder`; ends as RunMainWindow(path).
int RunI18nProbe(const std::wstring& probeFolder, const std::wstring& path);

// The main window once its creation has finished, until it is destroyed;
// null at any other time. Safe to read from any thread.
HWND ActiveMainWindow();

}  // namespace qbzip
