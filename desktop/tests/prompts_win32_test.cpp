// The prompts as real windows under the test display, looked at once they
// are up and answered with the messages typing, keys and clicks send
// (window_test_support.h).
#include "desktop/jobs/prompts.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "desktop/jobs/progress_window.h"
#include "desktop/jobs/prompt_text.h"
#include "desktop/tests/window_test_support.h"

namespace qbzip {
namespace {

using testing_support::Frame;
using testing_support::TextOf;
using testing_support::WhenShown;

// Looks only at direct children and returns the first edit field, or null if there is none.
HWND EditOf(HWND prompt) { return FindWindowExW(prompt, nullptr, L"Edit", nullptr); }

// Replaces the whole text of the field at once, including a name the prompt had filled in.
void Type(HWND prompt, const wchar_t* text) { SetWindowTextW(EditOf(prompt), text); }

// Posted, so the keys reach the prompt's own message loop, which handles Enter and Esc; a sent
// message would go straight to the edit field. The call returns before the keys have taken effect.
void PressKey(HWND target, WPARAM key) {
  PostMessageW(target, WM_KEYDOWN, key, 0);
  PostMessageW(target, WM_KEYUP, key, 0);
}

// The main window is shared by the whole process and serves as the default owner. It is cleared on
// both sides so that a frame from one test does not become the owner in another.
class PromptsTest : public testing::Test {
 protected:
  void SetUp() override { SetMainWindow(nullptr); }
  void TearDown() override { SetMainWindow(nullptr); }
};

TEST_F(PromptsTest, EnterConfirmsWhileEscCancelAndTheCloseBoxDropWhatWasTyped) {
  struct Case {
    const char* what;
    void (*answer)(HWND);
    bool confirmed;
  };
  const Case cases[] = {
      {"Enter", [](HWND p) { PressKey(EditOf(p), VK_RETURN); }, true},
      {"OK clicked", [](HWND p) { SendMessageW(GetDlgItem(p, IDOK), BM_CLICK, 0, 0); }, true},
      {"Esc", [](HWND p) { PressKey(EditOf(p), VK_ESCAPE); }, false},
      {"Cancel clicked", [](HWND p) { SendMessageW(GetDlgItem(p, IDCANCEL), BM_CLICK, 0, 0); }, false},
      {"close box", [](HWND p) { PostMessageW(p, WM_SYSCOMMAND, SC_CLOSE, 0); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A static can be used in the lambdas below without a capture. It is set anew for each case,
    // before the prompts open.
    static void (*answer)(HWND);
    answer = c.answer;
    // The last lambda opens the prompt and blocks until it is answered. The one before it runs
    // once a window of this class is up, and must answer it, or the call would not return.
    const PromptResult password = WhenShown(
        L"QBZipPwDlg", nullptr,
        [](HWND prompt) {
          // The password exactly as typed, spaces kept.
          Type(prompt, L"  s3cret pw ");
          answer(prompt);
        },
        [] { return AskPassword(L"사진.zip", nullptr); });
    EXPECT_EQ(password.ok, c.confirmed);
    // Text typed before Esc, Cancel or the close box must not come back to the caller.
    EXPECT_EQ(password.text, c.confirmed ? L"  s3cret pw " : L"");

    // The same answers for the text prompt, which cleans its input: "  새 이름. . " loses the dots
    // and spaces at its end, then the spaces at its start, and becomes "새 이름".
    const PromptResult text = WhenShown(
        L"QBZipTextDlg", nullptr,
        [](HWND prompt) {
          Type(prompt, L"  새 이름. . ");
          answer(prompt);
        },
        [] { return AskText(L"제목", L"메시지", L"이전.txt", false, nullptr); });
    EXPECT_EQ(text.ok, c.confirmed);
    EXPECT_EQ(text.text, c.confirmed ? L"새 이름" : L"");
  }
}

TEST_F(PromptsTest, PasswordPromptShowsTheArchiveAndHidesWhatIsTyped) {
  WhenShown(
      L"QBZipPwDlg", nullptr,
      [](HWND prompt) {
        EXPECT_EQ(TextOf(prompt), L"Quorbit Zip — 비밀번호 필요");
        const HWND message = FindWindowExW(prompt, nullptr, L"Static", nullptr);
        // The "&" of the file name has to be in the text once, neither dropped nor doubled.
        EXPECT_EQ(TextOf(message), L"\"가족 & 친구.zip\" 은(는) 잠겨 있습니다. 비밀번호를 입력하세요.");
        EXPECT_NE(GetWindowLongPtrW(EditOf(prompt), GWL_STYLE) & ES_PASSWORD, 0);
        // Typing goes into the field. (Only when the prompt is the active
        // window: tests side by side on one desktop take activation from
        // each other.)
        if (GetForegroundWindow() == prompt) EXPECT_EQ(GetFocus(), EditOf(prompt));
        EXPECT_EQ(TextOf(GetDlgItem(prompt, IDOK)), L"확인");
        EXPECT_EQ(TextOf(GetDlgItem(prompt, IDCANCEL)), L"취소");
        // Ends the prompt so that AskPassword can return; its result does not matter here.
        PressKey(EditOf(prompt), VK_ESCAPE);
      },
      [] { return AskPassword(L"가족 & 친구.zip", nullptr); });
}

TEST_F(PromptsTest, OwnerIsDisabledWhileThePromptIsUpAndEnabledAfter) {
  Frame frame;
  ASSERT_NE(frame.window, nullptr);
  static HWND owner;
  owner = frame.window;
  struct Case {
    const char* what;
    HWND mainWindow;
    HWND given;
  };
  // Both cases must end with the same frame as owner, once handed in directly and once taken from
  // the main window.
  const Case cases[] = {{"given owner", nullptr, frame.window}, {"main window by default", frame.window, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetMainWindow(c.mainWindow);
    static HWND given;
    given = c.given;
    WhenShown(
        L"QBZipPwDlg", nullptr,
        [](HWND prompt) {
          EXPECT_EQ(GetWindow(prompt, GW_OWNER), owner);
          EXPECT_FALSE(IsWindowEnabled(owner));
          // An owned prompt already stays above its owner, so it must not be topmost over other
          // programs as well.
          EXPECT_EQ(GetWindowLongPtrW(prompt, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
          // The main window's close box does nothing while it is disabled;
          // the user answers the prompt first.
          PressKey(EditOf(prompt), VK_RETURN);
        },
        [] { return AskPassword(L"a.zip", given); });
    // The owner has to be usable again after the prompt. Left disabled, it would take no more
    // input.
    EXPECT_TRUE(IsWindowEnabled(frame.window));
    EXPECT_TRUE(IsWindow(frame.window));
  }

  // Without any owner the prompt stays on top, so a job started from
  // Explorer does not ask behind other windows.
  SetMainWindow(nullptr);
  WhenShown(
      L"QBZipTextDlg", nullptr,
      [](HWND prompt) {
        EXPECT_EQ(GetWindow(prompt, GW_OWNER), nullptr);
        EXPECT_NE(GetWindowLongPtrW(prompt, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
        PressKey(EditOf(prompt), VK_ESCAPE);
      },
      [] { return AskNewName(L"a.txt", nullptr); });
}

TEST_F(PromptsTest, AnOwnerDisabledBeforeStaysDisabled) {
  Frame frame;
  // Stands for an owner that something else has already disabled, such as an outer prompt. The
  // prompt must put back the state it found and not simply enable the window, which would open it
  // to input too early.
  EnableWindow(frame.window, FALSE);
  WhenShown(
      L"QBZipTextDlg", nullptr, [](HWND prompt) { PressKey(EditOf(prompt), VK_ESCAPE); },
      [&] { return AskNewName(L"a.txt", frame.window); });
  EXPECT_FALSE(IsWindowEnabled(frame.window));
}

TEST_F(PromptsTest, QuitWhileAPromptIsUpEndsItAndReachesTheProgramsLoop) {
  Frame frame;
  // Keeps the handle beyond the prompt's life, to check afterwards that the window is really gone.
  static HWND shown;
  const PromptResult result = WhenShown(
      L"QBZipPwDlg", nullptr,
      [](HWND prompt) {
        shown = prompt;
        Type(prompt, L"typed");
        // Quits from inside the prompt's own loop. The prompt has to close as if cancelled, drop
        // "typed", enable its owner and pass the quit message on.
        PostQuitMessage(3);
      },
      [&] { return AskPassword(L"a.zip", frame.window); });
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.text.empty());
  EXPECT_FALSE(IsWindow(shown));
  EXPECT_TRUE(IsWindowEnabled(frame.window));
  MSG message;
  // Found here with its exit code 3, the quit message was handed on and not used up by the prompt.
  // Taking it out keeps it from later tests.
  ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(message.wParam, 3u);
}

TEST_F(PromptsTest, NewNameSelectsTheStemAndCleansTheAnswer) {
  struct Case {
    const wchar_t* current;
    DWORD selectionEnd;
    const wchar_t* typed;  // null: confirm as shown
    bool ok;
    const wchar_t* text;
  };
  // The selection ends before the last dot: "report.final" has 12 characters. In ".gitignore" the
  // only dot leads, so all 10 are selected. "..." is cleaned to nothing, which counts as not ok
  // even though Enter was pressed.
  const Case cases[] = {
      {L"report.final.txt", 12, nullptr, true, L"report.final.txt"},
      {L".gitignore", 10, nullptr, true, L".gitignore"},
      {L"README", 6, nullptr, true, L"README"},
      {L"a.txt", 1, L"...", false, L""},
      {L"a.txt", 1, L"  name. . ", true, L"name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.current)));
    static const Case* current;
    // Points into `cases`, which outlives the prompt, so the lambda can reach the current row.
    current = &c;
    const PromptResult result = WhenShown(
        L"QBZipTextDlg", nullptr,
        [](HWND prompt) {
          EXPECT_EQ(TextOf(prompt), L"Quorbit Zip — 이름 바꾸기");
          // Begins with a value that no case expects, so a message that fills in nothing makes the
          // check below fail.
          DWORD start = 99, end = 0;
          SendMessageW(EditOf(prompt), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
          EXPECT_EQ(start, 0u);
          EXPECT_EQ(end, current->selectionEnd);
          if (current->typed != nullptr) Type(prompt, current->typed);
          PressKey(EditOf(prompt), VK_RETURN);
        },
        [&] { return AskNewName(c.current, nullptr); });
    EXPECT_EQ(result.ok, c.ok);
    EXPECT_EQ(result.text, c.text);
  }
}

// The task dialog: its radio buttons carry the choice ids, OK is IDOK; a
// radio is chosen with the notification its click sends.
TEST_F(PromptsTest, DropActionOffersItsChoicesAndAnswersWithTheChosenOne) {
  struct Case {
    const char* what;
    bool offerOpen, offerAdd;
    int choose;       // radio to click, 0: keep the default
    bool ok;          // OK, else Cancel
    int defaultRadio;
    std::int32_t result;
  };
  // Radios 2001, 2002 and 2003 answer 1, 2 and 3, and Cancel answers 0 whatever is chosen. The
  // default is 2003 when adding is offered, otherwise 2002.
  const Case cases[] = {
      {"only new archive", false, false, 0, true, 2002, 2},
      {"add is the default", true, true, 0, true, 2003, 3},
      {"open chosen", true, true, 2001, true, 2003, 1},
      {"new chosen", true, false, 2002, true, 2002, 2},
      {"cancelled", true, true, 2001, false, 2003, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    static const Case* current;
    current = &c;
    // Looked up by its title, since a task dialog has no window class of its own to name here.
    const std::int32_t result = WhenShown(
        nullptr, L"Quorbit Zip — 작업 선택",
        [](HWND dialog) {
          for (int id : {2001, 2002, 2003}) {
            // 2002, the new archive, is offered in every case; the other two depend on their
            // flags. A choice that is not offered must have no button at all, not a disabled one.
            const bool offered = id == 2002 || (id == 2001 && current->offerOpen) || (id == 2003 && current->offerAdd);
            const HWND radio = GetDlgItem(dialog, id);
            EXPECT_EQ(radio != nullptr, offered) << id;
            if (radio != nullptr) {
              EXPECT_EQ(SendMessageW(radio, BM_GETCHECK, 0, 0) == BST_CHECKED, id == current->defaultRadio) << id;
            }
          }
          if (current->choose != 0) {
            const HWND radio = GetDlgItem(dialog, current->choose);
            // BM_SETCHECK only moves the mark and tells the dialog nothing. The WM_COMMAND after
            // it is what makes the dialog take the choice.
            SendMessageW(radio, BM_SETCHECK, BST_CHECKED, 0);
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(current->choose, BN_CLICKED), reinterpret_cast<LPARAM>(radio));
          }
          // In the last case this presses Cancel after 2001 was chosen, and the answer must still
          // be 0.
          SendMessageW(GetDlgItem(dialog, current->ok ? IDOK : IDCANCEL), BM_CLICK, 0, 0);
        },
        [&] { return AskDropAction(nullptr, L"열린.zip", 3, c.offerOpen, c.offerAdd); });
    EXPECT_EQ(result, c.result);
  }
}

// The text of the first control of `dialog` (at any depth) that holds `part`.
std::wstring ControlTextHolding(HWND dialog, const std::wstring& part, HWND* control) {
  struct Search {
    const std::wstring* part;
    std::wstring text;
    HWND control = nullptr;
  } search{&part};
  // Goes through children at every depth and returns before this function does, so `search` and
  // `part` stay valid throughout. Returning TRUE moves on to the next control and FALSE stops at
  // the first match.
  EnumChildWindows(
      dialog,
      [](HWND child, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        wchar_t text[1024] = {};
        GetWindowTextW(child, text, 1024);
        if (std::wstring(text).find(*s->part) == std::wstring::npos) return TRUE;
        s->text = text;
        s->control = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  *control = search.control;
  // With no match the text is empty and the control is null, so the caller has to test the control
  // before using it.
  return search.text;
}

TEST_F(PromptsTest, DropActionShowsTheShortenedNameOnALineOfItsOwn) {
  // Made with the function the prompt is expected to use, so this test checks where the name is
  // shown and not how it is cut.
  const std::wstring shortened = MiddleShortened(L"Family_photos_2024_from_the_summer_holiday_at_the_beach.zip", 40);
  std::wstring content;
  int nameWidth = 0, room = 0;
  // The texts and widths are collected while the dialog is up, because its controls are gone once
  // AskDropAction returns.
  WhenShown(
      nullptr, L"Quorbit Zip — 작업 선택",
      [&](HWND dialog) {
        HWND control = nullptr;
        content = ControlTextHolding(dialog, shortened, &control);
        // If the control is missing, the measuring is skipped but Cancel is still pressed below.
        // The test then fails on its checks and does not hang.
        if (control != nullptr) {
          RECT client{};
          GetClientRect(control, &client);
          room = client.right;
          HDC dc = GetDC(control);
          // A fresh device context has the system font, so the control's own font is selected for
          // a true width. The previous object goes back in before the release.
          HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
          RECT box{0, 0, 0, 0};
          // DT_CALCRECT only sets `box` to the size of the text and draws nothing. DT_NOPREFIX
          // keeps an "&" as a character with its own width.
          DrawTextW(dc, shortened.c_str(), -1, &box, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
          nameWidth = box.right;
          SelectObject(dc, previous);
          ReleaseDC(control, dc);
        }
        SendMessageW(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
      },
      [] {
        return AskDropAction(nullptr, L"Family_photos_2024_from_the_summer_holiday_at_the_beach.zip", 3, true, true);
      });
  EXPECT_EQ(content, L"끌어온 항목 3개 · 열어 둔 파일:\n" + shortened);
  // Without this check, a control that was not found would pass the next one as 0 <= 0.
  EXPECT_GT(nameWidth, 0);
  EXPECT_LE(nameWidth, room) << "the name alone does not fit its line";
}

}  // namespace
}  // namespace qbzip
