// The start-up thread's pass and the operations table against recording
// fakes of the integration, with the stand-in main window.
#include "desktop/jobs/startup_thread.h"

#include <gtest/gtest.h>

#include <mutex>

#include "desktop/integration/integration_services.h"
#include "desktop/integration/system_integration.h"
#include "desktop/jobs/operations_table.h"
#include "desktop/jobs/startup_report.h"
#include "desktop/tests/win32_test_support.h"
#include "desktop/window/main_window.h"
#include "desktop/window/main_window_run.h"

namespace qbzip {
namespace {

using Names = std::vector<std::wstring>;

// Keeps the fakes' calls in order. Note takes the lock because the first test drives the fakes
// from a second thread; the test bodies read `calls` directly, after the window has closed.
struct Recorder {
  std::mutex lock;
  std::vector<std::wstring> calls;
  void Note(const std::wstring& call) {
    std::lock_guard<std::mutex> hold(lock);
    calls.push_back(call);
  }
};

// Fakes for the integration; `held` is what FirstRunAssociations offers.
IntegrationSeam FakeSeam(Recorder& recorder, Names held, Names blocked, bool asked, ShellExtState state = {}) {
  // The lambdas hold the recorder by reference, so the seam has to be swapped out again before
  // that recorder is destroyed.
  IntegrationSeam seam;
  seam.ensureShellExtension = [&recorder, state] {
    recorder.Note(L"ensureShellExtension");
    return state;
  };
  seam.ensureWin11Menu = [&recorder] { recorder.Note(L"ensureWin11Menu"); };
  seam.firstRunAssociations = [&recorder, held, blocked] {
    recorder.Note(L"firstRunAssociations");
    return DefaultAppResult{true, held, blocked};
  };
  seam.wasAsked = [&recorder, asked](const std::wstring& kind) {
    recorder.Note(L"wasAsked " + kind);
    return asked;
  };
  seam.restartExplorer = [&recorder](const ShellExtState& s) {
    // The fields are joined with spaces, and the flag prints as a digit: changed, "v1" and "C:\m"
    // give "restartExplorer 1 v1 C:\m".
    recorder.Note(L"restartExplorer " + std::to_wstring(s.changed) + L" " + s.stamp + L" " + s.markerPath);
    return true;
  };
  seam.registerFileAssociations = [&recorder](bool runScript, bool allowPicker) {
    recorder.Note(L"registerFileAssociations " + std::to_wstring(runScript) + std::to_wstring(allowPicker));
    AssociationResult r;
    r.ok = true;
    // The three lists differ, so an adapter that passed on the wrong one would show in the result.
    r.heldExtensions = {L".held"};
    r.setExtensions = {L".zip", L".7z"};
    r.blockedExtensions = {L".rar"};
    return r;
  };
  return seam;
}

// Reports that reach the main window, read before the window frees them.
struct ReportSpy {
  // A window procedure gets no context argument, so Proc finds the spy here. The reference lets
  // WithMainWindow set and clear it.
  static ReportSpy*& Current() {
    static ReportSpy* current = nullptr;
    return current;
  }
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    ReportSpy* spy = Current();
    if (message == WM_APP + kStartupReportMessageOffset && spy != nullptr) {
      const auto* report = reinterpret_cast<const StartupReport*>(lParam);
      // The fields are copied because the report is gone once the window has handled the message.
      // The two texts are joined, so a single comparison with an empty string covers both.
      spy->reports.push_back({report->kind, report->firstText + report->secondText, report->heldExtensions,
                              report->blockedExtensions});
    }
    // The window's own procedure still gets each message, and only after the copy above, since it
    // is what frees the report.
    return CallWindowProcW(spy->original, window, message, wParam, lParam);
  }
  struct Seen {
    std::int32_t kind;
    std::wstring texts;
    Names held;
    Names blocked;
  };
  WNDPROC original = nullptr;
  std::vector<Seen> reports;
};

// Runs the stand-in main window; once it exists, `during` runs on the UI
// thread, and the window closes after the posted messages were handled.
std::vector<ReportSpy::Seen> WithMainWindow(const std::function<void()>& during) {
  ReportSpy spy;
  ReportSpy::Current() = &spy;
  testing::UiScript script([] {
    if (HWND main = ActiveMainWindow()) PostMessageW(main, WM_CLOSE, 0, 0);
  });
  script
      .Then([&] {
        HWND main = ActiveMainWindow();
        // Without a window there is nothing to hook, so the step answers false and `during` has
        // not run yet.
        if (main == nullptr) return false;
        // Proc goes in before `during` runs, so a report posted by it cannot slip past. Being on
        // the UI thread, no message is dispatched between the swap and the assignment of
        // `original`.
        spy.original =
            reinterpret_cast<WNDPROC>(SetWindowLongPtrW(main, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ReportSpy::Proc)));
        during();
        return true;
      })
      .Then([] {
        // Posted messages come out in posting order. SendMessageW would run the close at once,
        // ahead of a waiting report.
        PostMessageW(ActiveMainWindow(), WM_CLOSE, 0, 0);  // after the report in the queue
        return true;
      });
  EXPECT_EQ(RunMainWindow(L""), 0);
  EXPECT_TRUE(script.Finished());
  // Cleared only after the window's run has ended, because Proc forwards through this pointer
  // until then.
  ReportSpy::Current() = nullptr;
  return spy.reports;
}

TEST(StartupThread, ReportsHeldExtensionsOnlyWhenNotAskedBefore) {
  const struct {
    const char* what;
    Names held;
    bool asked;
    std::size_t reports;
  } cases[] = {
      {"held and not asked: one report", {L".zip", L".rar"}, false, 1},
      {"nothing held: no report", {}, false, 0},
      {"asked before: no report whatever is held", {L".zip"}, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder recorder;
    const IntegrationSeam previous = ReplaceIntegrationSeam(FakeSeam(recorder, c.held, {L".rar"}, c.asked));
    const auto reports = WithMainWindow([] {
      // The pass runs on a thread of its own, as at start-up (without the
      // delay), and posts while the window runs.
      HANDLE thread = CreateThread(
          nullptr, 0, [](void*) -> DWORD { RunStartupPass(); return 0; }, nullptr, 0, nullptr);
      // This wait blocks the UI thread, so the pass has to post its report. A sent message would
      // wait for this thread while this thread waits for the pass.
      WaitForSingleObject(thread, 10000);
      CloseHandle(thread);
    });
    // Put back before the assertion: ASSERT_EQ leaves the test on failure, and the fakes would
    // stay installed with a dead recorder.
    ReplaceIntegrationSeam(previous);
    ASSERT_EQ(reports.size(), c.reports);
    if (c.reports == 1) {
      EXPECT_EQ(reports[0].kind, 2);
      EXPECT_EQ(reports[0].texts, L"");
      EXPECT_EQ(reports[0].held, c.held);
      EXPECT_EQ(reports[0].blocked, Names{L".rar"});
    }
    // The expected calls depend on what is held, not on the answer. With nothing held the question
    // is not looked up; with ".zip" held and asked before, it is looked up and still no report
    // follows.
    const Names expected = c.held.empty()
                               ? Names{L"ensureShellExtension", L"ensureWin11Menu", L"firstRunAssociations"}
                               : Names{L"ensureShellExtension", L"ensureWin11Menu", L"firstRunAssociations",
                                       L"wasAsked default"};
    EXPECT_EQ(recorder.calls, expected);
  }
}

TEST(StartupThread, WritesTheShellExtensionStampAndPostsNothingWithoutAMainWindow) {
  testing::TempFolder folder;
  Recorder recorder;
  ShellExtState state;
  state.changed = true;
  // The last character is U+D55C, three bytes in UTF-8 (ED 95 9C), so the marker check below also
  // proves the encoding.
  state.stamp = L"stamp 한";
  state.markerPath = folder / L"marker";
  const IntegrationSeam previous = ReplaceIntegrationSeam(FakeSeam(recorder, {L".zip"}, {}, false, state));
  ASSERT_EQ(ActiveMainWindow(), nullptr);
  RunStartupPass();  // finds no main window: the report is dropped
  ReplaceIntegrationSeam(previous);
  EXPECT_EQ(testing::ReadText(folder / L"marker"), "stamp \xED\x95\x9C");
  // Reaching this lookup shows that the pass went on after the marker and had held extensions to
  // report, so the missing window is what stopped the report.
  EXPECT_EQ(recorder.calls.back(), L"wasAsked default");
  PostStartupReport({L".zip"}, {});  // no window: nothing to post to, nothing kept
}

TEST(OperationsTable, EverySlotIsFilledAndTheAdaptersTranslate) {
  InstallOperations(ProgramOperations());
  const OperationsTable& table = Operations();
  EXPECT_NE(table.extractSelected, nullptr);
  EXPECT_NE(table.extractHere, nullptr);
  EXPECT_NE(table.extractToArchiveFolder, nullptr);
  EXPECT_NE(table.extractEntriesTo, nullptr);
  EXPECT_NE(table.openDefaultAppsSettings, nullptr);
  EXPECT_NE(table.markAsked, nullptr);
  EXPECT_NE(table.renameEntry, nullptr);
  EXPECT_NE(table.deleteEntries, nullptr);

  // The fakes go in after the table was installed and still receive the calls, so the adapters
  // look up the seam when called, not when installed.
  Recorder recorder;
  const IntegrationSeam previous = ReplaceIntegrationSeam(FakeSeam(recorder, {}, {}, false));
  // The caller gives only a stamp and a marker path; the 1 in the recorded call is the changed
  // flag, which the adapter adds.
  EXPECT_TRUE(table.restartExplorer({L"v1", L"C:\\m"}));
  // The slot takes no arguments. The adapter passes true for both flags, recorded as "11", and
  // hands the set extensions on as `extensions`, so ".held" does not turn up there.
  const DefaultAppResult result = table.registerAssociations();
  ReplaceIntegrationSeam(previous);
  EXPECT_EQ(recorder.calls, (Names{L"restartExplorer 1 v1 C:\\m", L"registerFileAssociations 11"}));
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.extensions, (Names{L".zip", L".7z"}));
  EXPECT_EQ(result.blockedExtensions, Names{L".rar"});

  testing::TempFolder folder;
  // Only the third call has both a path and a text. The second must not even create an empty file,
  // which the count below would show as a fourth entry.
  table.writeTextFileIfSet(L"", L"text");
  table.writeTextFileIfSet(folder / L"empty", L"");
  table.writeTextFileIfSet(folder / L"written", L"text");
  EXPECT_EQ(testing::CountMatching(folder.Path(), L"*"), 3);  // ".", ".." and the one written
  EXPECT_EQ(testing::ReadText(folder / L"written"), "text");
}

}  // namespace
}  // namespace qbzip
