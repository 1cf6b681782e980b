// The conflict question as a real task dialog under Wine, answered through
// its own messages, and the stored policy that answers without it.
#include "desktop/jobs/conflict_question.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include "desktop/tests/win32_test_support.h"

namespace qbzip {
namespace {

using testing::FindOwnWindow;
using testing::UiScript;

// The dialog is looked up by this title, so it has to match the one AskConflict shows exactly.
const wchar_t kTitle[] = L"Quorbit Zip — 중복 확인";

// 2024-03-05 05:07 UTC: 14:07 in Seoul (the test pins TZ=Asia/Seoul).
constexpr double kMarchFifth = 1709615220000.0;

// What the script does in the dialog before it closes. The cases below expect radio 1002 to mean
// skip, 1003 rename, and the preselected choice overwrite.
struct Click {
  int radio;          // 0: leave the preselected choice
  bool tick;          // tick "apply to all"
  int button;         // IDOK or IDCANCEL; 0: close the window instead
};

// AskConflict returns only once its dialog is closed, so the clicks are queued first and run while
// the dialog is up. A non-null text receives what the dialog showed.
ConflictAnswer AskWith(const ConflictHit& hit, std::int32_t remaining, Click click, std::wstring* text = nullptr) {
  UiScript script([] {
    if (HWND dialog = FindOwnWindow(L"#32770", kTitle)) PostMessageW(dialog, WM_CLOSE, 0, 0);
  });
  script.Then([&] {
    HWND dialog = FindOwnWindow(L"#32770", kTitle);
    // The dialog may not exist yet; returning false means the step is not done.
    if (dialog == nullptr) return false;
    // Read before any click, while the dialog's controls still exist.
    if (text != nullptr) *text = testing::AllChildText(dialog);
    if (click.radio != 0) testing::ClickTaskDialogRadio(dialog, click.radio);
    if (click.tick) SendMessageW(dialog, TDM_CLICK_VERIFICATION, TRUE, FALSE);
    // Posted, not sent, so this step returns before the dialog starts to close.
    if (click.button != 0) PostMessageW(dialog, TDM_CLICK_BUTTON, click.button, 0);
    else PostMessageW(dialog, WM_CLOSE, 0, 0);
    return true;
  });
  const ConflictAnswer answer = AskConflict(nullptr, hit, remaining);
  EXPECT_TRUE(script.Finished());
  return answer;
}

// The cancelled cases pick a choice first, one with the tick set as well, to show that cancelling
// drops both: the action is empty and applyToAll false. Closing the window counts as cancel.
TEST(ConflictQuestion, ChoicesTickAndCancelBecomeAnswers) {
  const ConflictHit hit{L"docs/a.txt", 2048, kMarchFifth};
  const struct {
    Click click;
    bool cancel;
    const wchar_t* action;
    bool applyToAll;
  } cases[] = {
      {{0, false, IDOK}, false, L"overwrite", false},
      {{1002, true, IDOK}, false, L"skip", true},
      {{1003, false, IDOK}, false, L"rename", false},
      {{1002, true, IDCANCEL}, true, L"", false},
      {{1003, false, 0}, true, L"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.click.radio) + " " + ::testing::PrintToString(c.click.button));
    const ConflictAnswer answer = AskWith(hit, 3, c.click);
    EXPECT_EQ(answer.cancel, c.cancel);
    EXPECT_EQ(answer.action, c.action);
    EXPECT_EQ(answer.applyToAll, c.applyToAll);
  }
}

TEST(ConflictQuestion, ShowsNameSizeLocalDateAndTheCountLeft) {
  std::wstring shown;
  AskWith({L"docs/a.txt", 2048, kMarchFifth}, 5, {0, false, IDCANCEL}, &shown);
  EXPECT_NE(shown.find(L"같은 이름의 파일이 이미 있습니다"), std::wstring::npos) << shown;
  EXPECT_NE(shown.find(L"docs/a.txt\n기존: 2.0 KB · 2024-03-05 14:07"), std::wstring::npos) << shown;
  EXPECT_NE(shown.find(L"모든 파일에 적용 (5개)"), std::wstring::npos) << shown;

  // Time 0 means no known date, so the separator must vanish with it. With a single collision
  // left, the tick's label carries no count.
  AskWith({L"b.txt", 10, 0}, 1, {0, false, IDCANCEL}, &shown);
  EXPECT_NE(shown.find(L"b.txt\n기존: 10 B\n"), std::wstring::npos) << shown;
  EXPECT_EQ(shown.find(L" · "), std::wstring::npos) << shown;
  EXPECT_NE(shown.find(L"모든 파일에 적용\n"), std::wstring::npos) << shown;

  // A negative time is treated like 0 and shows no date.
  EXPECT_EQ(ConflictContentText({L"c", 1, -5}), L"c\n기존: 1 B");
  EXPECT_EQ(ConflictContentText({L"c", 1, kMarchFifth}), L"c\n기존: 1 B · 2024-03-05 14:07");
}

// A stored policy answers with applyToAll set, so one answer settles all remaining collisions. The
// value is compared with case, which is why "Skip" brings up the dialog.
TEST(ConflictQuestion, StoredPolicyAnswersWithoutAsking) {
  testing::PrivateUserKey settings;
  const ConflictHit hit{L"a", 1, 0};
  settings.SetString(L"setExConflict", L"overwrite");
  ConflictAnswer answer = AnswerConflict(hit, 2);
  EXPECT_FALSE(answer.cancel);
  EXPECT_EQ(answer.action, L"overwrite");
  EXPECT_TRUE(answer.applyToAll);
  settings.SetString(L"setExConflict", L"skip");
  answer = AnswerConflict(hit, 2);
  EXPECT_EQ(answer.action, L"skip");
  EXPECT_TRUE(answer.applyToAll);
  // Anything else asks.
  settings.SetString(L"setExConflict", L"Skip");
  UiScript script;
  script.Then([] {
    HWND dialog = FindOwnWindow(L"#32770", kTitle);
    if (dialog != nullptr) PostMessageW(dialog, TDM_CLICK_BUTTON, IDOK, 0);
    return dialog != nullptr;
  });
  answer = AnswerConflict(hit, 1);
  EXPECT_EQ(answer.action, L"overwrite");
  // This tells the dialog's answer from a stored one, which would have applyToAll set.
  EXPECT_FALSE(answer.applyToAll);
}

}  // namespace
}  // namespace qbzip
