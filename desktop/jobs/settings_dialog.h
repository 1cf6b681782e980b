// The settings dialog ("QBZipSetDlg"): eight pages of preferences picked
// from a list on the left, with reset, cancel and OK. Beside the stored
// values it offers four actions: making the program the default archiver (on
// a worker thread), the Windows Default apps page, restarting Explorer to
// refresh its menu, and emptying the temporary copies.
//
// Nothing is stored before OK, except that reset deletes the stored values
// at once. Esc does not close the dialog; the close box and cancel do.
#pragma once

#include <windows.h>

#include <array>
#include <vector>

#include "desktop/jobs/association_results.h"
#include "desktop/jobs/dialog_frame.h"
#include "desktop/jobs/win32_handles.h"

namespace qbzip {

inline constexpr const wchar_t* kSettingsDialogClass = L"QBZipSetDlg";
// To the dialog from the set-as-default worker: wParam 1 when it succeeded,
// lParam a new std::wstring (the status text) that the receiver deletes.
inline constexpr UINT kDefaultAppDoneMessage = WM_APP + 11;
// To the dialog from the Explorer-restart worker: wParam 1 when Explorer came
// back, lParam 0.
inline constexpr UINT kExplorerRestartDoneMessage = WM_APP + 12;

enum SettingsControlId : int {
  kSettingsPageList = 2201,
  kEscQuitBox = 2210,
  kSetDefaultButton = 2220,
  kDefaultAppsButton = 2221,
  kDefaultAppStatus = 2222,
  kAssociationLists = 2223,
  kRestartExplorerButton = 2230,
  kMenuStatus = 2231,
  kMakeDirBox = 2240,
  kRevealBox = 2241,
  kFormatCombo = 2250,
  kLevelCombo = 2251,
  kTestBox = 2252,
  kEncryptionCombo = 2253,
  kSplitCombo = 2254,
  kWinPosBox = 2260,
  kGridBox = 2261,
  kFontSizeCombo = 2262,
  kColSizeBox = 2263,
  kColTypeBox = 2264,
  kConflictCombo = 2270,
  kTempFolderText = 2280,
  kCleanTempButton = 2281,
  kTempStatus = 2282,
  kResetButton = 2290,
  kSettingsOkButton = 2291,
  kSettingsCancelButton = 2292,
};

inline constexpr int kSettingsPageCount = 8;

// What the dialog's integration actions call. The Explorer integration lies
// above the jobs, so whoever opens the dialog hands them in
// (ProgramSettingsIntegration, desktop/integration/integration_services.h).
// A missing call does nothing; a missing worker call reads as failed.
struct SettingsIntegration {
  AssociationResult (*setAsDefault)() = nullptr;  // blocks: runs on a worker
  bool (*refreshExplorerMenu)() = nullptr;        // blocks: runs on a worker
  void (*openDefaultApps)() = nullptr;
};

// One open dialog; a local of ShowSettingsDialog, kept in the window's user data.
struct SettingsDialogState {
  HWND window = nullptr;
  SettingsIntegration integration;
  HWND pageList = nullptr;
  UniqueGdiObject font;       // 14 px scaled
  UniqueGdiObject titleFont;  // 15 px scaled, semibold
  std::array<std::vector<HWND>, kSettingsPageCount> pages;
  HWND escQuitBox = nullptr;
  HWND defaultAppStatus = nullptr;
  HWND menuStatus = nullptr;
  HWND makeDirBox = nullptr;
  HWND revealBox = nullptr;
  HWND formatCombo = nullptr;
  HWND levelCombo = nullptr;
  HWND testBox = nullptr;
  HWND encryptionCombo = nullptr;
  HWND splitCombo = nullptr;
  HWND winPosBox = nullptr;
  HWND gridBox = nullptr;
  HWND fontSizeCombo = nullptr;
  HWND colSizeBox = nullptr;
  HWND colTypeBox = nullptr;
  HWND conflictCombo = nullptr;
  HWND tempStatus = nullptr;
  UniqueHandle defaultAppThread;  // the running set-as-default worker
  UniqueHandle restartThread;     // the running Explorer-restart worker
  bool saved = false;             // OK stored the values
  DialogFocus focus;              // the page list at first
};

// Shows the dialog modally over `owner` (may be null); true when OK stored
// the values. Waits up to 30 s for a set-as-default worker and for an
// Explorer restart still running.
bool ShowSettingsDialog(HWND owner, const SettingsIntegration& integration);

LRESULT CALLBACK SettingsDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Every bound control from the store, and back.
void LoadSettingsDialog(SettingsDialogState& state);
void SaveSettingsDialog(SettingsDialogState& state);
// Shows page `page` (0..7) alone and selects it in the list.
void ShowSettingsPage(SettingsDialogState& state, int page);

// What a worker gets: the dialog to post to and the dialog's actions. Each
// worker takes a new one as its `parameter` and deletes it.
struct SettingsWorkerStart {
  HWND dialog = nullptr;
  SettingsIntegration integration;
};
// The set-as-default worker.
DWORD WINAPI SetDefaultThread(LPVOID parameter);
// The Explorer-restart worker (the restart waits up to 9 s for the new
// Explorer).
DWORD WINAPI RestartExplorerThread(LPVOID parameter);

}  // namespace qbzip
