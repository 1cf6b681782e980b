// Explorer's restart and the Windows 11 controller with real processes, in
// the test's own Wine prefix and display (the restart ends every
// explorer.exe there, Wine's desktop included). Recorders stand in for a
// cmd.exe, taskkill.exe and explorer.exe planted in the current folder and
// on the search path; the controller is a recorder in a folder with spaces.
// Only the restart's waits and its look for the shell window are faked.
#include "desktop/integration/explorer_restart.h"

#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "desktop/integration/win11_menu_controller.h"
#include "desktop/jobs/win32_handles.h"
#include "desktop/tests/integration_test_support.h"
#include "desktop/tests/win32_test_support.h"

namespace qbzip {
namespace {

using namespace qbzip::testing;
using Lines = std::vector<std::string>;

std::wstring Recorder() { return FolderOf(OwnPath()) + L"\\qb_integration_recorder.exe"; }

Lines LogOf(const std::wstring& program) {
  const std::string text = ReadText(program + L".log");
  Lines lines;
  if (text == "<missing>") return lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// Processes of the prefix whose image has this file name.
int RunningNamed(const wchar_t* name) {
  int count = 0;
  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry))
    if (lstrcmpiW(entry.szExeFile, name) == 0) ++count;
  return count;
}

// Waits (at most 30 s) until `done` holds; a bound for a real process to
// finish its work, not a measure of speed.
bool Eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 300; ++i) {
    if (done()) return true;
    Sleep(100);
  }
  return done();
}

// The current folder and the search path lead to recorders named as the
// programs of the restart, for one test's life.
class PlantedPrograms {
 public:
  PlantedPrograms() : savedPath_(Environment(L"PATH")) {
    wchar_t current[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, current);
    savedFolder_ = current;
    for (const wchar_t* name : {L"cmd.exe", L"taskkill.exe", L"explorer.exe"})
      EXPECT_TRUE(CopyFileW(Recorder().c_str(), (folder_ / name).c_str(), FALSE)) << "no recorder to plant";
    SetCurrentDirectoryW(folder_.Path().c_str());
    SetEnvironmentVariableW(L"PATH", (folder_.Path() + L";" + savedPath_).c_str());
  }
  ~PlantedPrograms() {
    SetCurrentDirectoryW(savedFolder_.c_str());
    SetEnvironmentVariableW(L"PATH", savedPath_.c_str());
  }
  std::wstring operator/(const wchar_t* name) const { return folder_ / name; }

 private:
  TempFolder folder_;
  std::wstring savedPath_;
  std::wstring savedFolder_;
};

// Waits that take no time and a shell window that shows at look `showsAt`
// (0: never); the intervals asked for are kept.
struct ScriptedWaits {
  int showsAt = 1;
  std::vector<std::uint32_t> sleeps;
  int looks = 0;
  ExplorerRestartWaits Waits() {
    ExplorerRestartWaits waits;
    waits.sleep = [this](std::uint32_t milliseconds) { sleeps.push_back(milliseconds); };
    waits.shellWindowExists = [this] { return ++looks == showsAt; };
    return waits;
  }
};

TEST(ExplorerRestart, RunsTheSystemsProgramsNeverOnesInTheCurrentFolder) {
  PlantedPrograms planted;
  // A running "explorer.exe" for the real taskkill to end: proof that the
  // command ran, and ran the system's taskkill.
  const std::wstring victim = planted / L"explorer.exe";
  std::wstring commandLine = L"\"" + victim + L"\" --wait";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  ASSERT_TRUE(CreateProcessW(victim.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &started))
      << testing::ErrorCodeText(GetLastError());
  UniqueHandle victimProcess(started.hProcess);
  UniqueHandle victimThread(started.hThread);
  ASSERT_TRUE(Eventually([&] { return LogOf(victim).size() == 2; })) << "the planted explorer.exe did not start";

  ScriptedWaits scripted;
  scripted.showsAt = 3;  // two looks without a shell window: explorer.exe opened twice
  EXPECT_TRUE(RestartExplorerWith(ShellExtState{}, scripted.Waits()));
  EXPECT_EQ(scripted.sleeps, (std::vector<std::uint32_t>{1500, 1500, 1500}));

  EXPECT_EQ(WaitForSingleObject(victimProcess.get(), 30000), WAIT_OBJECT_0) << "taskkill did not end explorer.exe";
  EXPECT_TRUE(Eventually([] { return RunningNamed(L"cmd.exe") == 0 && RunningNamed(L"taskkill.exe") == 0; }));
  EXPECT_EQ(LogOf(planted / L"cmd.exe"), Lines{});
  EXPECT_EQ(LogOf(planted / L"taskkill.exe"), Lines{});
  EXPECT_EQ(LogOf(victim).size(), 2u) << "a planted explorer.exe was started again";
}

TEST(ExplorerRestart, MarkerWrittenOnlyAfterASuccessWithAChangeAndAPath) {
  TempFolder folder;
  const std::wstring marker = folder / L"marker";
  const struct {
    const char* what;
    bool changed;
    bool withPath;
    int showsAt;
    bool result;
    std::string after;
  } cases[] = {
      {"no change", false, true, 1, true, "old"},
      {"a change without a path", true, false, 1, true, "old"},
      {"a change with a path", true, true, 1, true, "4f1c9a27d03e6b58"},
      {"no shell window: six looks, then false", true, true, 0, false, "old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteText(marker, "old");
    ShellExtState state;
    state.changed = c.changed;
    state.stamp = c.changed ? kShellExtStamp : L"";
    state.markerPath = c.withPath ? marker : L"";
    ScriptedWaits scripted;
    scripted.showsAt = c.showsAt;
    EXPECT_EQ(RestartExplorerWith(state, scripted.Waits()), c.result);
    EXPECT_EQ(scripted.looks, c.showsAt == 0 ? 6 : c.showsAt);
    EXPECT_EQ(ReadText(marker), c.after);
  }
}

TEST(Win11MenuController, StartsTheControllerWithEnsureAndItsConfigurationOnly) {
  TempFolder folder;
  const std::wstring controller = folder / L"menu controller\\controller.exe";
  MakeFolders(FolderOf(controller));
  ASSERT_TRUE(CopyFileW(Recorder().c_str(), controller.c_str(), FALSE));
  const std::wstring configuration = L"C:\\Program Files\\Quorbit Zip\\win11 menu.json";
  const std::wstring key = kWin11MenuKey;
  const auto configure = [&](const std::wstring& ctl, const wchar_t* cfg, DWORD type = REG_SZ) {
    DeleteTree(HKEY_LOCAL_MACHINE, key);
    PlantString(HKEY_LOCAL_MACHINE, key, L"Ctl", ctl, type);
    if (cfg != nullptr) PlantString(HKEY_LOCAL_MACHINE, key, L"Cfg", cfg, type);
  };

  // None of these may start anything.
  configure(FolderOf(controller), configuration.c_str());
  EnsureWin11Menu();
  configure(controller, nullptr);
  EnsureWin11Menu();
  configure(controller, L"");
  EnsureWin11Menu();
  configure(folder / L"missing.exe", configuration.c_str());
  EnsureWin11Menu();
  // A bare name would be found in the current folder, which holds one.
  wchar_t current[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, current);
  SetCurrentDirectoryW(FolderOf(controller).c_str());
  configure(L"controller.exe", configuration.c_str());
  EnsureWin11Menu();
  SetCurrentDirectoryW(current);
  EXPECT_EQ(RunningNamed(L"controller.exe"), 0);
  EXPECT_EQ(LogOf(controller), Lines{});

  // REG_EXPAND_SZ is taken as written, unexpanded.
  configure(controller, configuration.c_str(), REG_EXPAND_SZ);
  EnsureWin11Menu();
  ASSERT_TRUE(Eventually([&] { return LogOf(controller).size() == 3; }));
  EXPECT_EQ(LogOf(controller), (Lines{"command \"" + Ascii(controller) + "\" ensure \"" + Ascii(configuration) + "\"",
                                      "argument ensure", "argument " + Ascii(configuration)}));
  DeleteTree(HKEY_LOCAL_MACHINE, L"Software\\Quorbit\\Zip");
}

}  // namespace
}  // namespace qbzip
