/*
 * Drives the main window through a numbered table of screens on the window's own thread, naming
 * the current screen before each action so that recorded texts are filed under it. Between steps
 * it pumps messages, because painting and posted work would otherwise land under the next screen's
 * name. A full run ends with checks of the engine and the launch guard, a run limited to one
 * screen skips them, and both finish by writing the report whose success decides the exit code.
 */
#include "desktop/window/probe_run.h"

#include <commctrl.h>
#include <shellapi.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/translator.h"
#include "desktop/jobs/archive_operations.h"
#include "desktop/jobs/conflict_question.h"
#include "desktop/jobs/engine_runner.h"
#include "desktop/jobs/prompts.h"
#include "desktop/jobs/utf8.h"
#include "desktop/window/archive_loading.h"
#include "desktop/window/entry_commands.h"
#include "desktop/window/main_window.h"
#include "desktop/window/probe_captures.h"
#include "desktop/window/probe_hooks.h"
#include "desktop/window/probe_records.h"

namespace qbzip {

namespace {

constexpr const wchar_t* kGuardFolder = L"C:\\QuorbitNoSuchDir";

struct ProbeScreen {
  int number;  // what QB_I18N_ONLY selects it by
  const wchar_t* name;
  std::function<void()> action;
  DWORD waitMilliseconds;
};

// A path without a backslash comes back whole, whereas ConfineShotsFolder takes "." in that case.
std::wstring FolderOf(const std::wstring& path) {
  const std::size_t cut = path.find_last_of(L'\\');
  return cut == std::wstring::npos ? path : path.substr(0, cut);
}

void SelectFirstRowOnly(const MainWindowState& state) {
  if (state.list == nullptr || SendMessageW(state.list, LVM_GETITEMCOUNT, 0, 0) < 1) return;
  LVITEMW item{};
  item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  item.state = 0;
  // Index -1 addresses every row. With both bits in the mask and a state of 0, this clears
  // selection and focus before row 0 receives them.
  SendMessageW(state.list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
  item.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(state.list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&item));
}

// SendMessageW returns when the command has been handled, so a command that runs a modal dialog
// holds the driver here until the dialog ends.
void SendCommand(HWND window, int id) { SendMessageW(window, WM_COMMAND, static_cast<WPARAM>(id), 0); }

void RecordCheck(const wchar_t* result) { ProbeRecordText(L"check", result, -1, 0, L""); }

void RunSelfChecks(const std::wstring& probeFolder, const std::wstring& archivePath) {
  const std::wstring engine = LocateEngine();

  SetProbeScreen(L"needspw");
  const EngineResult locked = RunEngine(engine, {L"test", L"--in", probeFolder + L"\\qb_i18n_locked.zip"});
  // Gives 1 when the run failed and its error text is also recognised as a password request; a
  // failure for another reason gives 0.
  RecordCheck(!locked.ok && NeedsPassword(FromUtf8(locked.error)) ? L"needspw-engine:1" : L"needspw-engine:0");

  SetProbeScreen(L"guard");
  ShellExecuteW(nullptr, L"open", (std::wstring(kGuardFolder) + L"\\QuorbitGuardProbe.txt").c_str(), nullptr, nullptr,
                SW_SHOWNORMAL);
  // CreateProcessW may write into its command line, so this has to be a modifiable buffer and not
  // a literal.
  std::wstring commandLine = L"QuorbitGuardProbe.exe --QuorbitGuardProbe";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  const EngineResult listed = RunEngine(engine, {L"list", L"--in", archivePath});
  // Listing must succeed with exit code 0, while the extraction below is judged by whether the run
  // was ok.
  RecordCheck(listed.ok && listed.exitCode == 0 ? L"engine-list:ok" : L"engine-list:fail");
  const EngineResult extracted = RunEngine(
      engine, {L"extract", L"--in", archivePath, L"--dest", std::wstring(kGuardFolder) + L"\\QuorbitGuardProbe"});
  RecordCheck(extracted.ok ? L"engine-extract:ran" : L"engine-extract:blocked");
}

}  // namespace

void ConfineShotsFolder(const std::wstring& outputPath) {
  const std::size_t cut = outputPath.find_last_of(L'\\');
  const std::wstring reference = cut == std::wstring::npos ? std::wstring(L".") : outputPath.substr(0, cut);
  wchar_t shots[260];
  const DWORD length = GetEnvironmentVariableW(L"QB_I18N_SHOTS", shots, 260);
  // When the value does not fit, the call returns the size it needs, so a length below 260 proves
  // that the whole path was read.
  if (length > 0 && length < 260 && !IsPathInside(std::wstring(shots, length), reference)) {
    SetEnvironmentVariableW(L"QB_I18N_SHOTS", nullptr);  // no child process sees it
  }
  ProbeState& state = TheProbeState();
  // The probe state holds its own string, which the change to the environment leaves untouched, so
  // it needs its own test.
  if (!state.shotsFolder.empty() && !IsPathInside(state.shotsFolder, reference)) state.shotsFolder.clear();
}

void ProbeBrokenShot(MainWindowState& state, const std::wstring& probeFolder) {
  OpenArchive(state, probeFolder + L"\\qb_i18n_broken.egg");
  // ProbeReadOnlyShot sends its command right after this, so the opening has to be dealt with
  // first.
  PumpUntilIdle(state);
}

void ProbeReadOnlyShot(MainWindowState& state, const std::wstring& probeFolder, HWND window) {
  ProbeBrokenShot(state, probeFolder);
  SendCommand(window, 107);  // adding to a read-only archive is refused
}

int I18nShotDriver(MainWindowState& state, HWND window) {
  char only[8];
  const DWORD onlyLength = GetEnvironmentVariableA("QB_I18N_ONLY", only, sizeof only);
  // An unset or overlong value selects 0, which runs the whole table.
  const int selection = onlyLength > 0 && onlyLength < sizeof only ? ParseProbeScreenNumber(only) : 0;

  // A timer without a window fires from whichever loop dispatches this thread's messages, a modal
  // dialog's included, so the sweep goes on while an action blocks.
  const UINT_PTR sweep = SetTimer(nullptr, 0, 700, SweepThreadWindows);
  // Taken by value because screens 19 and 20 open another archive in the same state, and the
  // self-checks still need this one.
  const std::wstring archivePath = state.archivePath;
  const std::wstring probeFolder = archivePath.empty() ? std::wstring() : FolderOf(archivePath);
  PumpUntilIdle(state);

  SetProbeScreen(L"main");
  InvalidateRect(window, nullptr, TRUE);
  // Paints at once, so the window's texts are recorded while the screen is still "main".
  UpdateWindow(window);
  PumpMessagesFor(800);
  CaptureWindowBmp(window, L"main");

  SetProbeScreen(L"menu");
  RecordMenuItems(GetMenu(window), 0);
  PumpMessagesFor(50);
  SelectFirstRowOnly(state);

  // The actions hold references to this function's locals and must not outlive it. The two screens
  // that open the broken archive stand last, since the earlier ones work on the sample's rows.
  const std::vector<ProbeScreen> screens = {
      {1, L"context", [&] { ShowListContextMenu(state); }, 150},
      {2, L"about", [&] { SendCommand(window, 123); }, 150},
      {8, L"settings", [&] { SendCommand(window, 113); }, 300},
      {9, L"newdlg", [&] { SendCommand(window, 106); }, 300},
      {10, L"adddlg", [&] { SendCommand(window, 107); }, 300},
      {11, L"exdlg", [&] { SendCommand(window, 109); }, 300},
      {12, L"test", [&] { SendCommand(window, 108); }, 300},
      {13, L"delete", [&] { SendCommand(window, 114); }, 150},
      {14, L"rename",
       [&] {
         SendCommand(window, 124);
         SendMessageW(state.list, LVM_CANCELEDITLABEL, 0, 0);
       },
       300},
      {15, L"renamedlg", [&] { AskNewName(L"readme.txt", window); }, 300},
      {16, L"password", [&] { AskPassword(L"qb_i18n_locked.zip", window); }, 300},
      {17, L"conflict", [&] { AskConflict(window, ConflictHit{L"readme.txt", 1234, 1700000000000.0}, 2); }, 150},
      {18, L"drop", [&] { AskDropAction(window, L"qb_i18n_sample.zip", 2, true, true); }, 150},
      {19, L"broken", [&] { ProbeBrokenShot(state, probeFolder); }, 300},
      {20, L"readonly", [&] { ProbeReadOnlyShot(state, probeFolder, window); }, 300},
  };
  for (const ProbeScreen& screen : screens) {
    // Stands before the filter, so a run limited to screen 14 also gets a fresh selection of the
    // first row.
    if (screen.number == 13) SelectFirstRowOnly(state);
    if (selection != 0 && selection != screen.number) continue;
    SetProbeScreen(screen.name);
    screen.action();
    PumpMessagesFor(screen.waitMilliseconds);
  }

  if (selection != 0) {
    PumpMessagesFor(1500);
  } else {
    RunSelfChecks(probeFolder, archivePath);
  }
  KillTimer(nullptr, sweep);
  const ProbeState& probe = TheProbeState();
  // A run without its report must not pass for a good one.
  return ProbeWriteJson(probe.outputPath, LanguageCode(), probe.hookCount, MissCount()) ? 0 : kProbeNoReportExit;
}

}  // namespace qbzip
