// The settings dialog as a real window under Wine, driven by the messages
// its controls take: pages, every bound value loaded and stored (read back
// from the registry), reset, the integration actions through recording
// fakes, the temporary-copy cleaner on a temporary folder of the test's own,
// and its geometry at the system DPI (this program also runs in a prefix at
// 144 DPI, and in a language whose page names widen the page list).
#include "desktop/jobs/settings_dialog.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include "catalogue/translator.h"
#include "desktop/integration/integration_services.h"
#include "desktop/integration/system_integration.h"
#include "desktop/jobs/dialog_frame.h"
#include "desktop/jobs/option_tables.h"
#include "desktop/jobs/process_mode.h"
#include "desktop/jobs/settings_dialog_rules.h"
#include "desktop/jobs/settings_store.h"
#include "desktop/jobs/temp_copies.h"
#include "desktop/tests/win32_test_support.h"

namespace qbzip {
namespace {

using testing::FindOwnWindow;
using testing::IsDirectory;
using testing::IsFile;
using testing::PrivateUserKey;
using testing::TempFolder;
using testing::UiScript;
using testing::WriteText;

// The window is looked up again on each call, so the result is null before the dialog opens and
// after it closes. Steps rely on this to wait for it and to see that it has gone.
HWND Dialog() { return FindOwnWindow(kSettingsDialogClass); }
HWND Control(int id) { return GetDlgItem(Dialog(), id); }

// Text beyond 2047 characters would be cut off by the buffer, so a longer control text needs a
// larger one.
std::wstring TextOf(int id) {
  wchar_t text[2048] = {};
  GetWindowTextW(Control(id), text, 2048);
  return text;
}
bool Checked(int id) { return SendMessageW(Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
// Gives -1 (CB_ERR) when the combo box has no selection.
int Row(int id) { return static_cast<int>(SendMessageW(Control(id), CB_GETCURSEL, 0, 0)); }
// Reads the control's own style bit. IsWindowVisible would also depend on the parent windows being
// visible, which is not what the page tests ask.
bool Shown(HWND control) { return (GetWindowLongPtrW(control, GWL_STYLE) & WS_VISIBLE) != 0; }
// Sent, so the dialog has handled the click when this returns and the step can check the result at
// once.
void Press(int id) { SendMessageW(Dialog(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
// Posted, so the step returns before the click is handled. Used for buttons that end the dialog or
// start a worker, where the script has to go on in a later step.
void PostPress(int id) { PostMessageW(Dialog(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
// LB_SETCURSEL does not notify the parent, so the LBN_SELCHANGE that a user's click would cause is
// sent by hand; without it the row would change but not the page.
void ChoosePage(int page) {
  SendMessageW(Control(kSettingsPageList), LB_SETCURSEL, page, 0);
  SendMessageW(Dialog(), WM_COMMAND, MAKEWPARAM(kSettingsPageList, LBN_SELCHANGE),
               reinterpret_cast<LPARAM>(Control(kSettingsPageList)));
}

// Turns a check into a step that is finished after one run. Steps that wait for something are
// written out instead and return false until it has happened.
UiScript::Step Once(std::function<void()> check) {
  return [check] {
    check();
    return true;
  };
}

// Runs the dialog with `steps` played inside it; a step that never finishes
// closes it.
bool RunDialog(const std::vector<UiScript::Step>& steps) {
  UiScript script([] {
    if (HWND dialog = Dialog()) PostMessageW(dialog, WM_CLOSE, 0, 0);
  });
  // The script is set up before the window exists, so the first step waits for it.
  // ShowSettingsDialog then blocks until the dialog closes, which means the given steps have to
  // include one that closes it.
  script.Then([] { return Dialog() != nullptr; });
  for (const UiScript::Step& step : steps) script.Then(step);
  const bool saved = ShowSettingsDialog(nullptr, ProgramSettingsIntegration());
  EXPECT_TRUE(script.Finished());
  EXPECT_EQ(Dialog(), nullptr);
  return saved;
}

// The integration seam filled with fakes for a test's life.
class FakeIntegration {
 public:
  // Starts with an empty seam and keeps the one that was in place, which the destructor puts back
  // so that later tests do not see the fakes.
  FakeIntegration() { saved_ = ReplaceIntegrationSeam(IntegrationSeam{}); }
  ~FakeIntegration() { ReplaceIntegrationSeam(std::move(saved_)); }
  // The replaced seam is dropped on purpose: saved_ must keep the one from before the test,
  // however often Install is called.
  void Install(IntegrationSeam seam) { ReplaceIntegrationSeam(std::move(seam)); }

 private:
  IntegrationSeam saved_;
};

// Each bound control: a stored value, what the dialog shows for it and
// what OK stores back.
struct Binding {
  const wchar_t* name;
  int id;
  // Chooses between the text and the number fields; the other pair is not looked at.
  bool isText;
  std::uint32_t storedNumber;
  const wchar_t* storedText;
  int shown;  // combo row, or 1/0 for a box
  // Differs from storedNumber where the dialog normalizes a value on its way through.
  std::uint32_t savedNumber;
  const wchar_t* savedText;
};

// Several rows hold values the dialog cannot show as they are. A box stored as 7 is checked and
// comes back as 1, level 5 selects row 2 and comes back as 6, font size 13 falls to row 0 and
// comes back as 12, and "7Z" falls to row 0 and comes back as "zip".
const Binding kBindings[] = {
    {L"setEscQuit", kEscQuitBox, false, 7, nullptr, 1, 1, nullptr},
    {L"setExMakeDir", kMakeDirBox, false, 0, nullptr, 0, 0, nullptr},
    {L"setExReveal", kRevealBox, false, 1, nullptr, 1, 1, nullptr},
    {L"setDefFmt", kFormatCombo, true, 0, L"7Z", 0, 0, L"zip"},
    {L"setDefLevel", kLevelCombo, false, 5, nullptr, 2, 6, nullptr},
    {L"setDefTest", kTestBox, false, 1, nullptr, 1, 1, nullptr},
    {L"setDefEnc", kEncryptionCombo, true, 0, L"zipcrypt", 2, 0, L"zipcrypt"},
    {L"setDefSplit", kSplitCombo, true, 0, L"26214400", 3, 0, L"26214400"},
    {L"setWinPos", kWinPosBox, false, 0, nullptr, 0, 0, nullptr},
    {L"setGrid", kGridBox, false, 1, nullptr, 1, 1, nullptr},
    {L"setListPt", kFontSizeCombo, false, 13, nullptr, 0, 12, nullptr},
    {L"setColSize", kColSizeBox, false, 0, nullptr, 0, 0, nullptr},
    {L"setColType", kColTypeBox, false, 0, nullptr, 0, 0, nullptr},
    {L"setExConflict", kConflictCombo, true, 0, L"overwrite", 1, 0, L"overwrite"},
};

// The text bindings are all combo boxes. Level and font size are combo boxes too but store
// numbers, so they are picked out by id; a new numeric combo box has to be added here or it would
// be read as a check box.
int Shown(const Binding& b) {
  return b.isText || b.id == kLevelCombo || b.id == kFontSizeCombo ? Row(b.id) : (Checked(b.id) ? 1 : 0);
}

TEST(SettingsDialog, EveryBoundControlLoadsFromTheStoreAndOkStoresIt) {
  PrivateUserKey settings;
  // The values have to be in the registry before RunDialog, since the dialog loads them when it
  // opens.
  for (const Binding& b : kBindings) {
    if (b.isText) {
      settings.SetString(b.name, b.storedText);
    } else {
      settings.SetDword(b.name, b.storedNumber);
    }
  }
  const bool saved = RunDialog({Once([] {
                                  for (const Binding& b : kBindings) EXPECT_EQ(Shown(b), b.shown) << b.name;
                                }),
                                Once([] { PostPress(kSettingsOkButton); })});
  EXPECT_TRUE(saved);
  for (const Binding& b : kBindings) {
    if (b.isText) {
      EXPECT_EQ(settings.String(b.name), b.savedText) << b.name;
    } else {
      EXPECT_EQ(settings.Dword(b.name), b.savedNumber) << b.name;
    }
  }
}

TEST(SettingsDialog, ChangedControlsAndCombosWithoutASelectionStore) {
  PrivateUserKey settings;
  settings.SetString(L"setDefFmt", L"tzst");
  settings.SetDword(L"setListPt", 20);
  RunDialog({Once([] {
              EXPECT_EQ(Row(kFormatCombo), 6);
              EXPECT_EQ(Row(kFontSizeCombo), 4);
              for (int combo : {kFormatCombo, kLevelCombo, kEncryptionCombo, kSplitCombo, kFontSizeCombo,
                                kConflictCombo}) {
                // Index -1 clears the selection, so OK reads row -1 from each of these and has to
                // fall back to the default value.
                SendMessageW(Control(combo), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
              }
              SendMessageW(Control(kGridBox), BM_CLICK, 0, 0);  // off by default: now on
              SendMessageW(Control(kColTypeBox), BM_CLICK, 0, 0);  // on by default: now off
            }),
             Once([] { PostPress(kSettingsOkButton); })});
  // The stored "tzst" and 20 are overwritten by the defaults: a cleared combo box does not mean
  // "leave the old value".
  EXPECT_EQ(settings.String(L"setDefFmt"), L"zip");
  EXPECT_EQ(settings.Dword(L"setDefLevel"), 6u);
  EXPECT_EQ(settings.String(L"setDefEnc"), L"aes256");
  EXPECT_EQ(settings.String(L"setDefSplit"), L"0");
  EXPECT_EQ(settings.Dword(L"setListPt"), 12u);
  EXPECT_EQ(settings.String(L"setExConflict"), L"ask");
  EXPECT_EQ(settings.Dword(L"setGrid"), 1u);
  EXPECT_EQ(settings.Dword(L"setColType"), 0u);
  // This box was not touched and had no stored value. OK writes it all the same, with its default.
  EXPECT_EQ(settings.Dword(L"setWinPos"), 1u);
}

TEST(SettingsDialog, ResetShowsTheDefaultsAndCancelStoresNothingMore) {
  PrivateUserKey settings;
  settings.SetDword(L"setGrid", 1);
  settings.SetString(L"setDefFmt", L"7z");
  // winX and exDest belong to no control in kBindings, and otherValue stands for something that is
  // not a setting of this program's list. Reset is checked against these as well as against the
  // bound values.
  settings.SetDword(L"winX", 40);
  settings.SetString(L"exDest", L"C:\\x");
  settings.SetDword(L"otherValue", 5);
  const bool saved = RunDialog({Once([] {
                                  EXPECT_TRUE(Checked(kGridBox));
                                  EXPECT_EQ(Row(kFormatCombo), 1);
                                  // Sent rather than posted, so the controls already show the
                                  // defaults on the next line.
                                  Press(kResetButton);
                                  EXPECT_FALSE(Checked(kGridBox));
                                  EXPECT_EQ(Row(kFormatCombo), 0);
                                  EXPECT_TRUE(Checked(kWinPosBox));
                                  EXPECT_TRUE(Checked(kMakeDirBox));
                                }),
                                Once([] { PostPress(kSettingsCancelButton); })});
  EXPECT_FALSE(saved);
  // The values are gone although the dialog was cancelled: reset acts on the store at once, and
  // Cancel neither brings them back nor writes the defaults shown. otherValue survives, so the
  // removal goes by name and does not clear the whole key.
  for (const wchar_t* name : SettingNames) EXPECT_FALSE(settings.Has(name)) << name;
  EXPECT_TRUE(settings.Has(L"otherValue"));
}

TEST(SettingsDialog, PagesShowOneAtATimeAndEscDoesNotClose) {
  PrivateUserKey settings;
  const bool saved = RunDialog({Once([] {
                                  // It opens with the page list focused (once it is the
                                  // active window: another test's may have taken that).
                                  SetForegroundWindow(Dialog());
                                  // GetFocus reports the focus of the calling thread; this works
                                  // because the steps run on the dialog's own thread.
                                  EXPECT_EQ(GetFocus(), Control(kSettingsPageList));
                                  // Which page each control lives on.
                                  const std::pair<int, int> homes[] = {
                                      {kEscQuitBox, 0},    {kSetDefaultButton, 1}, {kAssociationLists, 1},
                                      {kMenuStatus, 2},    {kConflictCombo, 3},    {kSplitCombo, 4},
                                      {kFontSizeCombo, 5}, {kTempStatus, 6},       {kCleanTempButton, 6}};
                                  // homes covers pages 0 to 6. On a page beyond those, each
                                  // control listed there has to be hidden.
                                  for (int page = 0; page < kSettingsPageCount; ++page) {
                                    ChoosePage(page);
                                    EXPECT_EQ(SendMessageW(Control(kSettingsPageList), LB_GETCURSEL, 0, 0), page);
                                    for (const auto& [id, home] : homes) {
                                      EXPECT_EQ(Shown(Control(id)), home == page) << id << " on page " << page;
                                    }
                                    // These four lie outside the pages and must stay visible
                                    // whichever page is chosen.
                                    for (int always : {kSettingsPageList, kResetButton, kSettingsOkButton,
                                                       kSettingsCancelButton}) {
                                      EXPECT_TRUE(Shown(Control(always)));
                                    }
                                  }
                                  EXPECT_EQ(SendMessageW(Control(kSettingsPageList), LB_GETCOUNT, 0, 0), 8);
                                  SetFocus(Control(kSettingsPageList));
                                  // Esc is tried in both forms: as a key press in the focused
                                  // list, and as the IDCANCEL command that the Windows dialog
                                  // keyboard handling makes of it. The Cancel button has an id of
                                  // its own, so ignoring IDCANCEL does not disable it.
                                  PostMessageW(Control(kSettingsPageList), WM_KEYDOWN, VK_ESCAPE, 0);
                                  PostMessageW(Dialog(), WM_COMMAND, IDCANCEL, 0);
                                }),
                                [] { return true; },  // let the posted keys arrive
                                Once([] {
                                  EXPECT_NE(Dialog(), nullptr) << "Esc closed the dialog";
                                  // WM_CLOSE does end the dialog, and counts as not saved.
                                  PostMessageW(Dialog(), WM_CLOSE, 0, 0);
                                })});
  EXPECT_FALSE(saved);
}

TEST(SettingsDialog, ExtensionListsAndTempFolderTexts) {
  PrivateUserKey settings;
  RunDialog({Once([] {
    EXPECT_EQ(TextOf(kAssociationLists), AssociationListsText());
    // The qualified name is needed: TempFolder alone is the test class from the using declaration
    // above, while this calls the program's function for the folder path.
    EXPECT_EQ(TextOf(kTempFolderText), FormatTranslated(L"임시 폴더: %ls", qbzip::TempFolder().c_str()));
    PostMessageW(Dialog(), WM_CLOSE, 0, 0);
  })});
}

// The set-as-default worker: the fake answers from a list, each answer held
// until the test lets it go, so a second click lands while the first runs.
// One round of a button whose work runs on a worker that waits for
// `release`: a double click starts one worker (`calls` counts them); this
// dialog's loop goes on meanwhile, with the button disabled and a further
// click ignored, and `whileRunning` looks; once released the button comes
// back and `afterwards` looks at the outcome.
void AppendWorkerRound(std::vector<UiScript::Step>& steps, int button, std::size_t round,
                       std::function<int()> calls, HANDLE release, UiScript::Step whileRunning,
                       UiScript::Step afterwards) {
  // `calls` counts over the whole test, not per round: round 0 waits for 1 call, round 1 for 2.
  // Rounds therefore have to be appended in order, starting from 0.
  const int expected = static_cast<int>(round) + 1;
  // The steps run long after this function has returned, so each captures its values by copy; a
  // reference to a parameter would dangle.
  steps.push_back(Once([button] {
    PostPress(button);
    PostPress(button);  // the second click of a double click
  }));
  // Waits until the worker is inside the fake. From here it is held there until `release` is set,
  // so the checks that follow cannot race with its end.
  steps.push_back([calls, expected] { return calls() == expected; });
  steps.push_back(whileRunning);
  steps.push_back(Once([button] {
    EXPECT_FALSE(IsWindowEnabled(Control(button)));
    PostPress(button);  // ignored while it runs
  }));
  // An empty step that gives the message loop a turn, so the ignored click is handled while the
  // worker is still held.
  steps.push_back([] { return true; });
  // The event resets itself when one wait succeeds, so a single SetEvent lets one worker through
  // and the next round blocks again.
  steps.push_back(Once([release] { SetEvent(release); }));
  // The button is enabled again only once the dialog has taken the worker's result, so this also
  // marks the moment from which the outcome text can be read.
  steps.push_back([button] { return IsWindowEnabled(Control(button)) != FALSE; });
  // Counted again after the release, because a worker started by one of the extra clicks might
  // show up only now.
  steps.push_back(Once([calls, expected] { EXPECT_EQ(calls(), expected) << "a second worker started"; }));
  steps.push_back(afterwards);
}

TEST(SettingsDialog, SetAsDefaultRunsOneWorkerAndShowsEachOutcome) {
  PrivateUserKey settings;
  FakeIntegration integration;
  struct Shared {
    std::atomic<int> calls{0};
    // Both start as the opposite of what the test expects at its end, so a fake that was never
    // called cannot pass. They are atomic because the worker writes them and the test's thread
    // reads them.
    std::atomic<bool> runScript{false}, allowPicker{true};
    HANDLE release = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::vector<AssociationResult> answers;
  };
  // Shared ownership keeps the state alive for the fake running on the worker as well as for the
  // steps.
  auto shared = std::make_shared<Shared>();
  AssociationResult ok;
  ok.ok = true;
  ok.setExtensions = {L".zip", L".7z"};
  AssociationResult partly;
  partly.setExtensions = {L".zip"};
  partly.blockedExtensions = {L".rar"};
  // One answer per round, in call order: complete, partial and nothing set.
  shared->answers = {ok, partly, AssociationResult{}};
  int defaultAppsOpened = 0;
  IntegrationSeam seam;
  seam.registerFileAssociations = [shared](bool runScript, bool allowPicker) {
    const int call = shared->calls++;
    shared->runScript = runScript;
    shared->allowPicker = allowPicker;
    // The 20 second limit keeps a failed script from blocking the worker, and with it the dialog,
    // forever.
    WaitForSingleObject(shared->release, 20000);
    // The remainder keeps the index in range if an unexpected extra call arrives; the call count
    // then fails the test instead of a read past the end.
    return shared->answers[static_cast<std::size_t>(call) % shared->answers.size()];
  };
  seam.openDefaultAppsSettings = [&defaultAppsOpened] { ++defaultAppsOpened; };
  integration.Install(seam);

  std::vector<UiScript::Step> steps = {Once([] { ChoosePage(1); })};
  for (std::size_t round = 0; round < shared->answers.size(); ++round) {
    AppendWorkerRound(steps, kSetDefaultButton, round, [shared] { return shared->calls.load(); },
                      shared->release, Once([] {
                        EXPECT_EQ(TextOf(kDefaultAppStatus), Translate(L"기본 압축 프로그램으로 설정하는 중…"));
                      }),
                      Once([shared, round] {
                        EXPECT_EQ(TextOf(kDefaultAppStatus), DefaultAppStatusText(shared->answers[round]));
                      }));
  }
  // The other button on this page opens the Windows settings directly; Press waits for it, so the
  // counter is final when the dialog closes.
  steps.push_back(Once([] { Press(kDefaultAppsButton); }));
  steps.push_back(Once([] { PostMessageW(Dialog(), WM_CLOSE, 0, 0); }));
  RunDialog(steps);
  EXPECT_EQ(shared->calls, 3);
  EXPECT_TRUE(shared->runScript);
  EXPECT_FALSE(shared->allowPicker);
  EXPECT_EQ(defaultAppsOpened, 1);
  // Safe only after RunDialog: until the dialog has returned, a worker could still be waiting on
  // this handle.
  CloseHandle(shared->release);
}

TEST(SettingsDialog, ClosingWhileAWorkerRunsWaitsForItAndDropsItsText) {
  PrivateUserKey settings;
  FakeIntegration integration;
  auto finished = std::make_shared<std::atomic<int>>(0);
  IntegrationSeam seam;
  seam.registerFileAssociations = [finished](bool, bool) {
    // Long enough for the close request to arrive while the worker is still busy. The counter goes
    // up after the pause, so it shows that the worker reached its end and not merely that it
    // started.
    Sleep(300);
    ++*finished;
    return AssociationResult{};
  };
  seam.restartExplorer = [finished](const ShellExtState&) {
    Sleep(300);
    ++*finished;
    return true;
  };
  integration.Install(seam);
  struct Case {
    const char* what;
    int page;
    int button;
  };
  const Case cases[] = {{"set as default", 1, kSetDefaultButton}, {"Explorer restart", 2, kRestartExplorerButton}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    *finished = 0;
    // Click and close are posted back to back in one step, so the dialog gets the close right
    // after it has started the worker.
    RunDialog({Once([c] {
      ChoosePage(c.page);
      PostPress(c.button);
      PostMessageW(Dialog(), WM_CLOSE, 0, 0);
    })});
    // Read straight after ShowSettingsDialog returned. A 0 would mean that a worker outlived the
    // dialog and might still use its window.
    EXPECT_EQ(*finished, 1) << "ShowSettingsDialog returned before its worker ended";
  }
}

TEST(SettingsDialog, ExplorerRestartRunsOnAWorkerAndShowsWhetherItStarted) {
  PrivateUserKey settings;
  FakeIntegration integration;
  struct Shared {
    std::atomic<int> calls{0};
    // Written on the thread that runs the fake, to be compared with the dialog's thread.
    std::atomic<DWORD> thread{0};
    HANDLE release = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::mutex lock;
    std::vector<ShellExtState> seen;
  };
  auto shared = std::make_shared<Shared>();
  const std::vector<bool> answers = {true, false};
  IntegrationSeam seam;
  seam.restartExplorer = [shared, answers](const ShellExtState& state) {
    const int call = shared->calls++;
    {
      // Held just for the push_back. Keeping it during the wait below would block anyone reading
      // `seen` until the release.
      std::lock_guard<std::mutex> hold(shared->lock);
      shared->seen.push_back(state);
    }
    shared->thread = GetCurrentThreadId();
    // Explorer takes its time to come back; the dialog must answer meanwhile.
    WaitForSingleObject(shared->release, 20000);
    return answers[static_cast<std::size_t>(call) % answers.size()];
  };
  integration.Install(seam);

  // RunDialog runs the message loop on this same thread, so this is the dialog's thread too.
  const DWORD uiThread = GetCurrentThreadId();
  std::vector<UiScript::Step> steps = {Once([] { ChoosePage(2); })};
  for (std::size_t round = 0; round < answers.size(); ++round) {
    AppendWorkerRound(steps, kRestartExplorerButton, round, [shared] { return shared->calls.load(); },
                      shared->release, Once([shared, uiThread] {
                        EXPECT_NE(shared->thread, uiThread) << "the restart runs on the dialog's thread";
                        EXPECT_EQ(TextOf(kMenuStatus),
                                  Translate(L"탐색기 메뉴를 새로 고치는 중… (탐색기가 잠시 껐다 켜집니다)"));
                      }),
                      Once([answers, round] {
                        // The fake returns true in round 0 and false in round 1, so both texts are
                        // seen with the same button in one dialog.
                        EXPECT_EQ(TextOf(kMenuStatus),
                                  answers[round]
                                      ? Translate(L"새로 고침을 시작했습니다 — 잠시 뒤 메뉴에 반영됩니다.")
                                      : Translate(L"새로 고침을 시작하지 못했습니다 — 잠시 후 다시 시도해 주십시오."));
                      }));
  }
  steps.push_back(Once([] { PostMessageW(Dialog(), WM_CLOSE, 0, 0); }));
  RunDialog(steps);
  CloseHandle(shared->release);
  std::lock_guard<std::mutex> hold(shared->lock);
  // Two rounds, two calls. ASSERT stops here on another count, since the loop below would pass on
  // an empty list.
  ASSERT_EQ(shared->seen.size(), 2u);
  // Each state handed to the restart has to be an empty one, without a change flag, stamp, marker
  // path or missing values.
  for (const ShellExtState& state : shared->seen) {  // no marker may be written
    EXPECT_FALSE(state.changed);
    EXPECT_TRUE(state.stamp.empty());
    EXPECT_TRUE(state.markerPath.empty());
    EXPECT_TRUE(state.missingValues.empty());
  }
}

// TMP pointed at a folder of the test's own for its life.
class TemporaryFolderOfTest {
 public:
  TemporaryFolderOfTest() {
    wchar_t saved[MAX_PATH] = {};
    // A length of 0 means that TMP was unset or empty; the destructor then removes the variable.
    hadTmp_ = GetEnvironmentVariableW(L"TMP", saved, MAX_PATH) > 0;
    saved_ = saved;
    // folder_ is declared first and so already exists when the constructor body uses its path.
    SetEnvironmentVariableW(L"TMP", folder_.Path().c_str());
  }
  // Runs before the members are destroyed, so TMP stops naming the folder while the folder object
  // still exists.
  ~TemporaryFolderOfTest() { SetEnvironmentVariableW(L"TMP", hadTmp_ ? saved_.c_str() : nullptr); }
  const TempFolder& Folder() const { return folder_; }

 private:
  TempFolder folder_;
  std::wstring saved_;
  bool hadTmp_ = false;
};

// Three folders count as ours: qbd1.tmp with 1000 + 1048 = 2048 bytes, partly in nested folders,
// QBV22.TMP with 500 and qbv3.tmp with 100, together 2648. The upper-case name checks that case
// does not matter. The rest are decoys; two of them have 8.3 short names that a Windows wildcard
// search can match although their long names do not fit.
void MakeTempCopies(const TempFolder& temp) {
  WriteText(temp / L"qbd1.tmp\\a.txt", std::string(1000, 'a'));
  WriteText(temp / L"qbd1.tmp\\sub\\deeper\\b.txt", std::string(1048, 'b'));
  WriteText(temp / L"QBV22.TMP\\c.txt", std::string(500, 'c'));
  WriteText(temp / L"qbv3.tmp\\held.txt", std::string(100, 'h'));
  WriteText(temp / L"qbd2.tmp", "a plain file of the pattern");
  WriteText(temp / L"qb data.tmp\\keep.txt", "short name QBDATA~1.TMP");
  WriteText(temp / L"qbd1.tmpx\\keep.txt", "short name with .TMP");
  WriteText(temp / L"other\\keep.txt", "not ours");
  WriteText(temp / L"qbd.txt", "not ours");
}

// qbd2.tmp has a fitting name but is a file, and just folders are cleaned.
void ExpectDecoysKept(const TempFolder& temp) {
  for (const wchar_t* kept : {L"qbd2.tmp", L"qb data.tmp\\keep.txt", L"qbd1.tmpx\\keep.txt", L"other\\keep.txt",
                              L"qbd.txt"}) {
    EXPECT_TRUE(IsFile(temp / kept)) << kept;
  }
}

TEST(SettingsDialog, CleaningEmptiesOurTemporaryCopiesAndKeepsWhatIsInUse) {
  PrivateUserKey settings;
  TemporaryFolderOfTest tmp;
  const TempFolder& temp = tmp.Folder();
  // This has to stop the test on failure: otherwise the cleaning below would run on the user's
  // real temporary folder.
  ASSERT_EQ(qbzip::TempFolder(), temp.Path());
  MakeTempCopies(temp);
  // Opened without FILE_SHARE_DELETE, so Windows refuses to delete the file while the handle is
  // open. That makes qbv3.tmp the folder in use.
  HANDLE held = CreateFileW((temp / L"qbv3.tmp\\held.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  RunDialog({Once([] {
               EXPECT_EQ(TextOf(kTempStatus), TempSummaryText(3, 2648));
               ChoosePage(6);
               Press(kCleanTempButton);
               // 2648 bytes less the 100 held are 2548 freed, and 2548 / 1024 = 2.49 is shown as
               // 2.5 KB.
               EXPECT_EQ(TextOf(kTempStatus), TempCleanedText(2548, 1));
               EXPECT_EQ(TextOf(kTempStatus),
                         FormatTranslated(L"비웠습니다 — %ls 확보", L"2.5 KB") +
                             FormatTranslated(L" (쓰는 중인 %ls개는 그대로 두었습니다)", L"1"));
             }),
             Once([] { PostMessageW(Dialog(), WM_CLOSE, 0, 0); })});
  EXPECT_FALSE(IsDirectory(temp / L"qbd1.tmp"));
  EXPECT_FALSE(IsDirectory(temp / L"QBV22.TMP"));
  EXPECT_TRUE(IsFile(temp / L"qbv3.tmp\\held.txt"));
  ExpectDecoysKept(temp);
  // With the handle closed, the next run can remove the folder that was kept.
  CloseHandle(held);

  // Nothing left of ours: 0 bytes freed and no count.
  RunDialog({Once([] {
               // What the first run left: one folder with the 100 bytes of held.txt.
               EXPECT_EQ(TextOf(kTempStatus), TempSummaryText(1, 100));
               Press(kCleanTempButton);
               EXPECT_EQ(TextOf(kTempStatus), TempCleanedText(100, 0));
               // The second press finds nothing to remove and has to report 0 B, not repeat the
               // earlier figure.
               Press(kCleanTempButton);
               EXPECT_EQ(TextOf(kTempStatus), FormatTranslated(L"비웠습니다 — %ls 확보", L"0 B"));
             }),
             Once([] { PostMessageW(Dialog(), WM_CLOSE, 0, 0); })});
  EXPECT_EQ(CleanTempCopies(false, nullptr), 0u);
  ExpectDecoysKept(temp);
}

TEST(SettingsDialog, ProbeModeCleansNothingAndOkStoresNothing) {
  PrivateUserKey settings;
  TemporaryFolderOfTest tmp;
  MakeTempCopies(tmp.Folder());
  // A global switch, so it is set back right after the dialog; left on, it would change the tests
  // that run later in this process.
  ProbeMode = true;
  const bool saved = RunDialog({Once([] {
                                  Press(kCleanTempButton);
                                  // Nothing freed, and the three folders are all reported as left
                                  // in place.
                                  EXPECT_EQ(TextOf(kTempStatus), TempCleanedText(0, 3));
                                  SendMessageW(Control(kGridBox), BM_CLICK, 0, 0);
                                  PostPress(kSettingsOkButton);
                                })});
  ProbeMode = false;
  // The dialog still reports that OK was pressed; in this mode the result does not tell whether
  // anything was written.
  EXPECT_TRUE(saved);
  for (const wchar_t* name : SettingNames) EXPECT_FALSE(settings.Has(name)) << name;
  EXPECT_TRUE(IsFile(tmp.Folder() / L"qbd1.tmp\\a.txt"));
  EXPECT_TRUE(IsFile(tmp.Folder() / L"QBV22.TMP\\c.txt"));
}

RECT RectInDialog(HWND control) { return ChildRectInParent(control); }

int WidestPageName(HWND list) {
  HDC dc = GetDC(list);
  // A fresh device context has the default font, so the list's own font is selected before
  // measuring; otherwise the widths would not match what the list draws.
  HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0)));
  int widest = 0;
  for (const wchar_t* name : SettingsPageNames) {
    RECT box{0, 0, 0, 0};
    // DT_CALCRECT measures without drawing, and DT_NOPREFIX counts an "&" as an ordinary
    // character.
    DrawTextW(dc, name, -1, &box, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    widest = std::max(widest, static_cast<int>(box.right));
  }
  // The earlier font goes back before the context is released, so the list's font is no longer
  // selected in it.
  SelectObject(dc, previous);
  ReleaseDC(list, dc);
  return widest;
}

// Geometry at the system's DPI, whatever it is in this prefix
// (QB_EXPECT_DPI names it where a run sets it), and long page names
// widening the list (QB_EXPECT_WIDE_LIST=1 in the language that has them).
TEST(SettingsDialogGeometry, ScaledByTheSystemDpiAndDeafToDpiChanges) {
  PrivateUserKey settings;
  const UINT dpi = GetDpiForSystem();
  wchar_t expected[16] = {};
  if (GetEnvironmentVariableW(L"QB_EXPECT_DPI", expected, 16) > 0) {
    EXPECT_EQ(dpi, static_cast<UINT>(_wtoi(expected)));
  }
  wchar_t wide[4] = {};
  // Any non-empty value counts as set; its content is not read.
  const bool expectWide = GetEnvironmentVariableW(L"QB_EXPECT_WIDE_LIST", wide, 4) > 0;
  // Sizes are given for 96 DPI and rounded to the nearest pixel: at 144 DPI, 12 becomes 18 and 150
  // becomes 225.
  const auto px = [dpi](int value) { return MulDiv(value, static_cast<int>(dpi), 96); };
  RunDialog({Once([&] {
    HWND list = Control(kSettingsPageList);
    const RECT listRect = RectInDialog(list);
    EXPECT_EQ(listRect.left, px(12));
    EXPECT_EQ(listRect.top, px(12));
    EXPECT_EQ(listRect.bottom - listRect.top, px(420));
    RECT listClient;
    GetClientRect(list, &listClient);
    const int needed = WidestPageName(list) + px(12);
    const int border = static_cast<int>(listRect.right - listRect.left - listClient.right);
    // The list grows by what the widest name lacks inside the borders. At 96 DPI with 2 pixels of
    // border, 148 are usable; a name of 160 needs 172 with its margin, so growth is 24. Shorter
    // names give 0, since the list does not shrink.
    const int growth = std::max(0, needed - (px(150) - border));
    EXPECT_EQ(growth > 0, expectWide) << "widest page name needs " << needed;
    if (growth > 0) {
      EXPECT_EQ(listClient.right, needed);
    }
    EXPECT_EQ(listRect.right - listRect.left, px(150) + growth);

    // Everything right of the list moved with it; the bottom-left button did not.
    EXPECT_EQ(RectInDialog(Control(kEscQuitBox)).left, px(178) + growth);
    EXPECT_EQ(RectInDialog(Control(kResetButton)).left, px(12));
    const RECT ok = RectInDialog(Control(kSettingsOkButton));
    EXPECT_EQ(ok.bottom - ok.top, px(28));

    // The bottom row lies below every page's controls and inside the window,
    // OK as far from the right edge as the window was made with.
    RECT client, frame;
    GetClientRect(Dialog(), &client);
    GetWindowRect(Dialog(), &frame);
    // The 720 used below is the width of the whole window, so the frame is taken off to compare
    // client coordinates.
    const int frameWidth = (frame.right - frame.left) - client.right;
    EXPECT_EQ(client.right - ok.right, px(720) - frameWidth - px(700));
    EXPECT_GE(client.right, px(720) - frameWidth + growth);
    int pagesBottom = 0;
    // The callback has to be a plain function pointer, so the lambda captures nothing and gets the
    // running maximum through the LPARAM. Hidden controls are visited too, which covers the pages
    // not showing.
    EnumChildWindows(
        Dialog(),
        [](HWND child, LPARAM bottom) -> BOOL {
          const int id = GetDlgCtrlID(child);
          // Leaves out the bottom row by id range. This needs the OK button's id to lie between
          // those of Reset and Cancel; otherwise OK would count as page content and the check
          // below would fail.
          if (id < kResetButton || id > kSettingsCancelButton) {
            *reinterpret_cast<int*>(bottom) = std::max(*reinterpret_cast<int*>(bottom),
                                                       static_cast<int>(ChildRectInParent(child).bottom));
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&pagesBottom));
    for (int id : {kResetButton, kSettingsCancelButton, kSettingsOkButton}) {
      const RECT button = RectInDialog(Control(id));
      EXPECT_GT(button.top, pagesBottom) << id;
      EXPECT_LE(button.bottom, client.bottom) << id;
      EXPECT_GE(button.left, 0) << id;
      EXPECT_LE(button.right, client.right) << id;
    }
    EXPECT_LT(RectInDialog(Control(kSettingsCancelButton)).right, ok.left);

    // Each combo box holds its longest choice, and a page's combos line up.
    for (const auto& column : {std::vector<int>{kFormatCombo, kLevelCombo, kEncryptionCombo, kSplitCombo},
                               std::vector<int>{kConflictCombo}, std::vector<int>{kFontSizeCombo}}) {
      for (int id : column) {
        HWND combo = Control(id);
        // Compared with the first combo box of the same page, so one that is shifted on its own
        // shows up.
        EXPECT_EQ(RectInDialog(combo).left, RectInDialog(Control(column[0])).left) << id;
        HDC dc = GetDC(combo);
        HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(combo, WM_GETFONT, 0, 0)));
        const int rows = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
        for (int row = 0; row < rows; ++row) {
          wchar_t text[128] = {};
          SendMessageW(combo, CB_GETLBTEXT, row, reinterpret_cast<LPARAM>(text));
          RECT box{0, 0, 0, 0};
          DrawTextW(dc, text, -1, &box, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
          // The scroll bar width stands for the drop-down arrow, which takes that much room from
          // the text.
          EXPECT_LE(box.right + GetSystemMetrics(SM_CXVSCROLL), RectInDialog(combo).right - RectInDialog(combo).left)
              << id << " row " << row;
        }
        SelectObject(dc, previous);
        ReleaseDC(combo, dc);
      }
    }

    const HFONT font = reinterpret_cast<HFONT>(SendMessageW(Control(kEscQuitBox), WM_GETFONT, 0, 0));
    LOGFONTW logFont{};
    GetObjectW(font, sizeof logFont, &logFont);
    // A negative lfHeight gives the character height without internal leading: -14 at 96 DPI, -21
    // at 144.
    EXPECT_EQ(logFont.lfHeight, -px(14));
    EXPECT_STREQ(logFont.lfFaceName, UiFontFace());

    RECT before;
    GetWindowRect(Dialog(), &before);
    EXPECT_GE(before.right - before.left, px(720) + growth);
    // Wine sends no DPI change: a synthetic one, which the dialog ignores.
    RECT suggested{before.left, before.top, before.left + 2 * (before.right - before.left),
                   before.top + 2 * (before.bottom - before.top)};
    // Sent, so any reaction is complete before the window is measured again. The low and high
    // words carry the new DPI for the two axes.
    SendMessageW(Dialog(), WM_DPICHANGED, MAKEWPARAM(2 * dpi, 2 * dpi), reinterpret_cast<LPARAM>(&suggested));
    RECT after;
    GetWindowRect(Dialog(), &after);
    EXPECT_TRUE(EqualRect(&before, &after));
    // The same handle as before, so the font was not made anew either.
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(Control(kEscQuitBox), WM_GETFONT, 0, 0)), font);
    PostMessageW(Dialog(), WM_CLOSE, 0, 0);
  })});
}

}  // namespace
}  // namespace qbzip
