// The archive loader over the fake engine (bin\quorbit-arc.exe beside this
// program is the fake, driven through QB_FAKE_ARC_DO): a storm of reloads
// while slow listings run, a stopped loader's late notice, and closing the
// window during a listing. The fake here is built as a windowed program:
// under Wine a console engine terminated while it starts can leave its
// console host waiting for good, holding the test's output open, and these
// tests terminate engines at every moment of their start.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "desktop/jobs/win32_handles.h"
#include "desktop/tests/browser_test_support.h"
#include "desktop/window/archive_loading.h"
#include "desktop/window/main_window.h"
#include "desktop/window/main_window_state.h"

namespace qbzip {
namespace {

using namespace testing_support;
using Names = std::vector<std::wstring>;

// Engines this process started that are still running.
int RunningEngines() {
  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return -1;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry))
    if (entry.th32ParentProcessID == GetCurrentProcessId() && lstrcmpiW(entry.szExeFile, L"quorbit-arc.exe") == 0)
      ++count;
  return count;
}

bool EnginesGone(DWORD withinMs) {
  const ULONGLONG until = GetTickCount64() + withinMs;
  while (RunningEngines() != 0) {
    if (GetTickCount64() > until) return false;
    Sleep(20);
  }
  return true;
}

// The fake engine's switches for the loaders of one test.
struct FakeEngine {
  explicit FakeEngine(const wchar_t* switches) { SetEnvironmentVariableW(L"QB_FAKE_ARC_DO", switches); }
  ~FakeEngine() { SetEnvironmentVariableW(L"QB_FAKE_ARC_DO", nullptr); }
  FakeEngine(const FakeEngine&) = delete;
  FakeEngine& operator=(const FakeEngine&) = delete;
};

TEST(ArchiveLoader, ReloadStormLeavesOneEngineAndTheLastArchivesRows) {
  FakeEngine fake(L"--fake-sleep 30 --fake-list-in");
  static int mostEngines = 0;
  mostEngines = 0;
  Browse(L"C:\\storm\\first.zip",
         {{"200 openings at moments drawn from a fixed seed",
           [](MainWindowState& s) {
             std::mt19937 random(20261219);
             std::uniform_int_distribution<int> pause(0, 60);
             for (int k = 0; k < 200; ++k) {
               const std::wstring name = L"C:\\storm\\archive-" + std::to_wstring(k % 7) + L".zip";
               OpenArchive(s, name);
               wchar_t title[64] = {};
               GetWindowTextW(s.window, title, 64);
               EXPECT_EQ(std::wstring(title), name.substr(9)) << "the title changes at once";
               mostEngines = std::max(mostEngines, RunningEngines());
               PumpMessagesFor(static_cast<DWORD>(pause(random)));
               mostEngines = std::max(mostEngines, RunningEngines());
             }
             OpenArchive(s, L"C:\\storm\\last.zip");
             return true;
           }},
          {"the last listing", [](MainWindowState& s) {
             if (!Listed(s)) return false;
             EXPECT_EQ(Column(s, 0), (Names{L"last.zip.txt"}));
             EXPECT_EQ(s.entryNames, (Names{L"last.zip.txt"}));
             EXPECT_EQ(RunningEngines(), 0);
             return true;
           }}},
         90000);
  EXPECT_LE(mostEngines, 1);
}

TEST(ArchiveLoader, AStoppedLoadersLateNoticeTakesNothing) {
  FakeEngine fake(L"--fake-wait");
  Browse(L"C:\\slow\\waiting.zip",
         {{"a listing that runs", [](MainWindowState& s) { return s.loaderThread && RunningEngines() == 1; }},
          {"an earlier loader's notice",
           [](MainWindowState& s) {
             const std::uint32_t current = s.loaderGeneration;
             PostMessageW(s.window, kListingDoneMessage, current - 1, 0);
             PumpMessagesFor(100);
             EXPECT_TRUE(s.loaderThread) << "the running loader's handle is kept";
             EXPECT_TRUE(s.listing != nullptr);
             EXPECT_EQ(s.root, nullptr);
             EXPECT_EQ(RunningEngines(), 1);
             return true;
           }}},
         30000);
  EXPECT_TRUE(EnginesGone(3000)) << "closing the window stops the engine";
}

TEST(ArchiveLoader, ClosingDuringAListingStopsTheEngine) {
  FakeEngine fake(L"--fake-wait");
  const ULONGLONG started = GetTickCount64();
  Browse(L"C:\\slow\\closing.zip", {{"a listing that runs", [](MainWindowState& s) {
                                       return s.loaderThread && RunningEngines() == 1;
                                     }}});
  EXPECT_TRUE(EnginesGone(3000));
  EXPECT_LT(GetTickCount64() - started, 30000u) << "the window did not wait for the listing to end";
}

TEST(ArchiveLoader, AListingStartedBeforeItsWindowStopsWithoutOne) {
  // What a window that could not be made leaves: the listing of the archive
  // named on the command line, waiting for a window that never comes.
  FakeEngine fake(L"--fake-wait");
  MainWindowState state;
  PrestartArchiveLoader(state, L"C:\\slow\\early.zip");
  ASSERT_TRUE(state.loaderThread);
  const ULONGLONG until = GetTickCount64() + 10000;
  while (RunningEngines() != 1 && GetTickCount64() < until) Sleep(10);
  EXPECT_EQ(RunningEngines(), 1);
  StopArchiveLoader(state);
  EXPECT_FALSE(state.loaderThread);
  EXPECT_EQ(state.listing, nullptr);
  EXPECT_TRUE(EnginesGone(3000));
}

}  // namespace
}  // namespace qbzip
