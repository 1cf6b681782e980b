// The UI text probe's hooks on this test program's own import table: the
// skip list, message boxes answered unseen, launches refused but for the
// engine's allowed subcommands, pop-up menus recorded and never shown, and
// the dialog layer catching a template dialog and one of the program's own
// dialog classes.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "catalogue/translator.h"
#include "desktop/jobs/win32_handles.h"
#include "desktop/tests/win32_test_support.h"
#include "desktop/window/probe_captures.h"
#include "desktop/window/probe_hooks.h"
#include "desktop/window/probe_records.h"

namespace qbzip {
namespace {

using testing::CountMatching;
using testing::MakeFolders;
using testing::ReadText;
using testing::RemoveTree;

// The real engine (QB_ARC_EXE).
std::wstring RealEnginePath() { return testing::WinePathFromEnvironment("QB_ARC_EXE"); }

// GetTempPathW ends its answer with a backslash, so the name is joined without one. The folder is
// not made here: callers clear it with RemoveTree and then create it with MakeFolders.
std::wstring TempFolder(const wchar_t* name) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  return std::wstring(temp) + name;
}

// The record list grows across tests, so a test notes its size first and later reads what came
// after. With first = 5 and 7 records, the last 2 remain; std::min keeps the erase inside the list
// should it be shorter than first.
std::vector<ProbeTextRecord> RecordsSince(std::size_t first) {
  std::vector<ProbeTextRecord> records = ProbeRecordsSnapshot();
  records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(std::min(first, records.size())));
  return records;
}

// PatchImport fills this with the function the import pointed to before. CountingDrawTextExW calls
// through it, so it must be set before the patched import is used.
decltype(&::DrawTextExW) savedDrawTextEx = nullptr;
int drawTextExCalls = 0;
int WINAPI CountingDrawTextExW(HDC dc, LPWSTR text, int count, LPRECT rect, UINT format, LPDRAWTEXTPARAMS params) {
  ++drawTextExCalls;
  return savedDrawTextEx(dc, text, count, rect, format, params);
}

// Runs before the probe's own hooks go in (tests run in file order).
TEST(ProbePatchImport, SkipListNamesWholeFunctionsExactly) {
  const HMODULE self = GetModuleHandleW(nullptr);
  void* unused = nullptr;
  SetEnvironmentVariableW(L"QB_PROBE_SKIP", L"DrawText,#345");
  // The ordinal import is listed as a whole entry, so nothing is patched. "DrawText" in the same
  // list is a mere prefix of the next name and must not block it.
  EXPECT_EQ(PatchImport(self, "COMCTL32.dll", "#345", reinterpret_cast<void*>(&CountingDrawTextExW), &unused), 0);
  ASSERT_GT(PatchImport(self, "user32.DLL", "DrawTextExW", reinterpret_cast<void*>(&CountingDrawTextExW),
                        reinterpret_cast<void**>(&savedDrawTextEx)),
            0)
      << "\"DrawText\" must not skip DrawTextExW; the library name is compared ignoring case";
  ASSERT_NE(savedDrawTextEx, nullptr);
  WindowDc screen(nullptr);
  RECT rect{0, 0, 100, 20};
  wchar_t text[] = L"counted";
  // The call goes through this module's import table and so reaches the counting function.
  // DT_CALCRECT only measures, so nothing is painted on the screen.
  DrawTextExW(screen.get(), text, -1, &rect, DT_CALCRECT, nullptr);
  EXPECT_EQ(drawTextExCalls, 1);

  SetEnvironmentVariableW(L"QB_PROBE_SKIP", L"SetWindowTextW");
  // The replacement has the wrong signature for SetWindowTextW, which does no harm because a
  // skipped name must leave the import alone. The out pointer must stay untouched as well.
  EXPECT_EQ(PatchImport(self, "USER32.dll", "SetWindowTextW", reinterpret_cast<void*>(&CountingDrawTextExW), &unused),
            0);
  EXPECT_EQ(unused, nullptr);
  // A null value deletes the variable. The next call then returns 0 for its unknown library and
  // not for the skip list, and the hooks installed later see no list left over from here.
  SetEnvironmentVariableW(L"QB_PROBE_SKIP", nullptr);
  EXPECT_EQ(PatchImport(self, "NOSUCH.dll", "SetWindowTextW", reinterpret_cast<void*>(&CountingDrawTextExW), &unused),
            0);
}

// The hooks go into the import table once for the whole suite and stay there. Records, screen name
// and captures folder are shared by the tests, so each test sets what it depends on.
class ProbeHooks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    hookCount = InstallTextHooks(ProbeDialogProc);
    // Just these two subcommands of this one program may start; the launch test relies on this
    // rule.
    SetProbeChildRule(RealEnginePath(), {L"list", L"test"});
  }
  static std::int32_t hookCount;
};
std::int32_t ProbeHooks::hookCount = 0;

TEST_F(ProbeHooks, BothLaunchFunctionsAreGuarded) {
  EXPECT_GT(hookCount, 10);
  // 3 is binary 11: both guard bits must be set.
  EXPECT_EQ(TheProbeState().guardBits, 3u);
}

TEST_F(ProbeHooks, MessageBoxesAreAnsweredUnseenAndRecorded) {
  SetProbeScreen(L"boxes");
  const std::size_t first = ProbeRecordsSnapshot().size();
  // The answer is the button that declines: No where there is one, even beside Cancel, otherwise
  // Cancel, and OK when it is the sole button.
  EXPECT_EQ(MessageBoxW(nullptr, L"Delete it?", L"Quorbit Zip", MB_YESNO), IDNO);
  EXPECT_EQ(MessageBoxW(nullptr, L"Save?", L"Quorbit Zip", MB_YESNOCANCEL), IDNO);
  EXPECT_EQ(MessageBoxW(nullptr, L"Go on?", nullptr, MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBoxW(nullptr, L"Done.", L"Quorbit Zip", MB_OK | MB_ICONINFORMATION), IDOK);
  const std::vector<ProbeTextRecord> records = RecordsSince(first);
  // Each box records its text and then its caption: 2 + 2 + 1 + 2 = 7. The box without a caption
  // therefore sits at index 4 and "Done." at index 5.
  ASSERT_EQ(records.size(), 7u);  // the null caption adds nothing
  EXPECT_EQ(records[0].kind, L"msgbox");
  EXPECT_EQ(records[0].text, L"Delete it?");
  EXPECT_EQ(records[1].text, L"Quorbit Zip");
  EXPECT_EQ(records[4].text, L"Go on?");
  EXPECT_EQ(records[5].text, L"Done.");
  EXPECT_EQ(records[0].context, L"boxes");
}

struct Launch {
  bool started;
  DWORD error;
};

Launch StartEngine(const std::wstring& arguments) {
  // The quotes keep a path with spaces in one piece. The string is not const because
  // CreateProcessW may write into the command line it is given.
  std::wstring commandLine = L"\"" + RealEnginePath() + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                      nullptr, &startup, &process);
  // The error is read at once, before another call can overwrite it.
  const DWORD error = started ? 0 : GetLastError();
  if (started) {
    // The wait ends after 30 seconds at most, and the exit code is not looked at: an engine that
    // starts and then fails on a missing archive still counts as started.
    WaitForSingleObject(process.hProcess, 30000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  return {started != FALSE, error};
}

TEST_F(ProbeHooks, OnlyTheEnginesAllowedSubcommandsStart) {
  ASSERT_FALSE(RealEnginePath().empty()) << "QB_ARC_EXE is not set";
  SetProbeScreen(L"guard");
  std::size_t first = ProbeRecordsSnapshot().size();
  const Launch extract = StartEngine(L"extract --in C:\\x.zip --dest C:\\QuorbitNoSuchDir");
  EXPECT_FALSE(extract.started);
  EXPECT_EQ(extract.error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  std::vector<ProbeTextRecord> records = RecordsSince(first);
  // A refused launch leaves two records with the same text, "child" with allowed:0 and "shell"; an
  // allowed one leaves a single record that also tells whether the start succeeded.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].kind, L"child");
  EXPECT_EQ(records[0].context, L"guard|allowed:0");
  EXPECT_EQ(records[1].kind, L"shell");
  EXPECT_EQ(records[1].text, records[0].text);

  first = ProbeRecordsSnapshot().size();
  EXPECT_TRUE(StartEngine(L"list --in C:\\QuorbitNoSuchDir\\x.zip").started);
  records = RecordsSince(first);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].context, L"guard|allowed:1|started:1");

  // The subcommand is compared exactly; another program is never allowed.
  EXPECT_FALSE(StartEngine(L"LIST --in x.zip").started);
  EXPECT_FALSE(ProbeChildAllowed(nullptr, L"cmd.exe list"));
  // Naming the engine in the command line does not help when the application to be started is
  // another program.
  EXPECT_FALSE(ProbeChildAllowed(L"C:\\windows\\system32\\cmd.exe", (L"\"" + RealEnginePath() + L"\" list").c_str()));
  EXPECT_TRUE(ProbeChildAllowed(RealEnginePath().c_str(), (L"\"" + RealEnginePath() + L"\" test").c_str()));
  // Without a command line there is no subcommand to compare, so even the engine is refused.
  EXPECT_FALSE(ProbeChildAllowed(RealEnginePath().c_str(), nullptr));

  first = ProbeRecordsSnapshot().size();
  // ShellExecuteW reports success by a value above 32, so with 42 the caller goes on as if the
  // file had been opened.
  EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", L"C:\\QuorbitNoSuchDir\\a.txt", L"-x", nullptr,
                                                    SW_SHOWNORMAL)),
            42);
  records = RecordsSince(first);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].text, L"C:\\QuorbitNoSuchDir\\a.txt");
  EXPECT_EQ(records[1].text, L"-x");
}

TEST_F(ProbeHooks, PopupMenusAreRecordedToDepthSixAndChooseNothing) {
  SetProbeScreen(L"context");
  std::vector<HMENU> menus;
  HMENU top = CreatePopupMenu();
  HMENU parent = top;
  AppendMenuW(top, MF_STRING, 1, L"level0");
  AppendMenuW(top, MF_SEPARATOR, 0, nullptr);
  // Each submenu gets its own item first and the next submenu after it, which fixes the order of
  // the texts. Seven levels are built, one more than is recorded.
  for (int depth = 1; depth <= 7; ++depth) {
    HMENU sub = CreatePopupMenu();
    const std::wstring name = L"level" + std::to_wstring(depth);
    AppendMenuW(sub, MF_STRING, static_cast<UINT_PTR>(depth + 1), name.c_str());
    AppendMenuW(parent, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), (L"sub" + std::to_wstring(depth)).c_str());
    parent = sub;
  }
  const std::size_t first = ProbeRecordsSnapshot().size();
  HWND owner = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  // With TPM_RETURNCMD the result is the chosen item's identifier, and 0 means that nothing was
  // chosen.
  EXPECT_EQ(TrackPopupMenu(top, TPM_RETURNCMD, 0, 0, 0, owner, nullptr), 0);
  std::vector<std::wstring> shown;
  for (const ProbeTextRecord& record : RecordsSince(first)) {
    if (record.kind == L"menushown") shown.push_back(record.text);
  }
  // level0, sub1, level1, sub2, ... sub6 and level6; nothing below depth 6.
  const std::vector<std::wstring> expected = {L"level0", L"sub1", L"level1", L"sub2", L"level2", L"sub3", L"level3",
                                              L"sub4",   L"level4", L"sub5", L"level5", L"sub6", L"level6", L"sub7"};
  // "sub7" is listed because it is an item of the menu at depth 6; "level7", inside the menu it
  // opens, is not.
  EXPECT_EQ(shown, expected);
  DestroyWindow(owner);
  // Destroying the top menu also destroys the submenus attached to it, so they need no calls of
  // their own.
  DestroyMenu(top);
}

TEST_F(ProbeHooks, DrawnTextsCarryFontWidthDirectionAndOverflow) {
  SetProbeScreen(L"draw");
  WindowDc screen(nullptr);
  const std::size_t first = ProbeRecordsSnapshot().size();
  RECT narrow{0, 0, 4, 16};
  DrawTextW(screen.get(), L"Much too long for four pixels", -1, &narrow, DT_SINGLELINE | DT_RTLREADING);
  DrawTextW(screen.get(), L"Much too long but shortened", -1, &narrow, DT_SINGLELINE | DT_END_ELLIPSIS);
  DrawTextW(screen.get(), L"12,345", -1, &narrow, DT_SINGLELINE);
  // Measuring comes last because DT_CALCRECT writes the measured size into the rectangle, and the
  // drawing calls need it to stay 4 pixels wide. It adds no record, hence 3 records for 4 calls.
  DrawTextW(screen.get(), L"measuring only", -1, &narrow, DT_CALCRECT);
  const std::vector<ProbeTextRecord> records = RecordsSince(first);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].overflow, 1);
  EXPECT_NE(records[0].context.find(L"|w=4|rtl=1"), std::wstring::npos) << records[0].context;
  EXPECT_EQ(records[1].overflow, 0);
  // The number is also wider than 4 pixels, yet it is not reported as overflowing.
  EXPECT_EQ(records[2].overflow, 0);
  EXPECT_NE(records[2].context.find(L"|rtl=0"), std::wstring::npos);
}

// A template dialog with one static text, titled with characters that a
// file name cannot hold.
std::vector<WORD> DialogTemplate(const std::wstring& title) {
  // The fixed header comes first and the variable parts follow it as 16-bit words in a set order:
  // menu, class, title, then point size and font name, which DS_SETFONT requires. The header
  // pointer must not be used after the first push_back, which may move the buffer. The control
  // count stays 0, so the static text has to come from CallerProc.
  std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
  auto* header = reinterpret_cast<DLGTEMPLATE*>(words.data());
  header->style = WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_SETFONT;
  header->cx = 120;
  header->cy = 40;
  words.push_back(0);  // no menu
  words.push_back(0);  // default class
  for (wchar_t c : title) words.push_back(c);
  words.push_back(0);
  words.push_back(9);  // point size
  for (wchar_t c : std::wstring(L"Segoe UI")) words.push_back(c);
  words.push_back(0);
  return words;
}

// It never ends the dialog itself, so the IDCANCEL the test expects has to come from the probe.
// The text is created during WM_INITDIALOG and is recorded only if the probe looks after this
// procedure has run.
INT_PTR CALLBACK CallerProc(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) {
    CreateWindowExW(0, L"STATIC", L"A caller's text", WS_CHILD | WS_VISIBLE, 5, 5, 150, 20, dialog, nullptr, nullptr,
                    nullptr);
    return TRUE;
  }
  return FALSE;
}

TEST_F(ProbeHooks, TemplateDialogsAreRecordedCapturedAndCancelled) {
  const std::wstring folder = TempFolder(L"qb-probe-shots");
  // A picture left by an earlier run would satisfy the file check below, so the folder is emptied
  // first.
  RemoveTree(folder);
  MakeFolders(folder);
  TheProbeState().shotsFolder = folder;
  SetProbeScreen(L"renamedlg");
  const std::size_t first = ProbeRecordsSnapshot().size();
  const std::vector<WORD> words = DialogTemplate(L"Rename: a/b?");
  const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                                                 reinterpret_cast<const DLGTEMPLATE*>(words.data()), nullptr,
                                                 CallerProc, 0);
  EXPECT_EQ(result, IDCANCEL);
  bool sawTitle = false;
  bool sawControl = false;
  // Other records may lie between these, so the test looks for the two it needs and ignores order
  // and number.
  for (const ProbeTextRecord& record : RecordsSince(first)) {
    sawTitle = sawTitle || (record.kind == L"dlg" && record.text == L"Rename: a/b?");
    sawControl = sawControl || (record.kind == L"dlgctl" && record.text == L"A caller's text" &&
                                record.context.find(L"|Static|w=") != std::wstring::npos);
  }
  EXPECT_TRUE(sawTitle);
  EXPECT_TRUE(sawControl);
  // The colon, the slash and the question mark each become an underscore, while the spaces stay.
  const std::string bmp = ReadText(folder + L"\\Rename_ a_b_.bmp");
  // 54 bytes are the two bitmap headers, 14 + 40, so a larger file also holds pixels.
  ASSERT_GT(bmp.size(), 54u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  // The folder setting is shared state; left set, it would let later tests write pictures into a
  // removed folder.
  TheProbeState().shotsFolder.clear();
  RemoveTree(folder);
}

TEST_F(ProbeHooks, NothingIsCapturedWithoutAFolderOrOfAnEmptyWindow) {
  const std::wstring folder = TempFolder(L"qb-probe-empty");
  RemoveTree(folder);
  MakeFolders(folder);
  // Zero width with a height of 30 is enough to make the window count as empty.
  HWND flat = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 0, 30, nullptr, nullptr, nullptr, nullptr);
  HWND shown = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 30, 30, nullptr, nullptr, nullptr,
                               nullptr);
  TheProbeState().shotsFolder.clear();
  CaptureWindowBmp(shown, L"none");
  TheProbeState().shotsFolder = folder;
  CaptureWindowBmp(flat, L"flat");
  EXPECT_EQ(CountMatching(folder, L"*.bmp"), 0);
  // This capture succeeds in the same folder, which shows that the count of 0 above comes from the
  // two conditions and not from a capture that never works.
  CaptureWindowBmp(shown, L"shown");
  // In total 54 + 2760 = 2814 bytes, at 3 bytes a pixel.
  EXPECT_EQ(ReadText(folder + L"\\shown.bmp").size(), 54u + 92u * 30u);  // 30 pixels: 90 bytes padded to 92
  TheProbeState().shotsFolder.clear();
  DestroyWindow(flat);
  DestroyWindow(shown);
  RemoveTree(folder);
}

}  // namespace
}  // namespace qbzip
