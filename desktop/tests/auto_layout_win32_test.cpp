// The prompts and a dialog like the job dialogs, laid out by
// AutoLayoutDialog in the UI language of the test run (ctest runs this
// program in Korean, in long translations and in Arabic). What must hold is
// asserted as relations, never as Wine's pixel widths: every text fits its
// control, nothing overlaps or leaves the window, OK and Cancel end at the
// right margin, and in a right-to-left language everything reads so but the
// name the text prompt asks for, which reads left to right.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "catalogue/translator.h"
#include "desktop/jobs/dialog_frame.h"
#include "desktop/jobs/progress_window.h"
#include "desktop/jobs/prompts.h"
#include "desktop/tests/window_test_support.h"

namespace qbzip {
namespace {

struct Child {
  HWND handle;
  std::wstring className;
  LONG_PTR style;
  RECT rect;  // in the dialog's client coordinates (mirrored ones in RTL)
  std::wstring text;
};

std::vector<Child> ChildrenOf(HWND dialog) {
  std::vector<Child> children;
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    Child item{child, {}, GetWindowLongPtrW(child, GWL_STYLE), {}, {}};
    wchar_t buffer[1100] = {};
    GetClassNameW(child, buffer, 64);
    item.className = buffer;
    GetWindowTextW(child, buffer, 1100);
    item.text = buffer;
    item.rect = ChildRectInParent(child);
    if (item.style & WS_VISIBLE) children.push_back(item);
  }
  return children;
}

SIZE Measure(const Child& child, UINT flags, int width) {
  HDC dc = GetDC(child.handle);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(child.handle, WM_GETFONT, 0, 0)));
  RECT rect = {0, 0, width, 0};
  DrawTextW(dc, child.text.c_str(), -1, &rect, flags | DT_CALCRECT);
  SelectObject(dc, old);
  ReleaseDC(child.handle, dc);
  return {rect.right, rect.bottom};
}

bool Is(const Child& child, const wchar_t* className) { return lstrcmpiW(child.className.c_str(), className) == 0; }

bool IsGroupBox(const Child& child) { return Is(child, L"Button") && (child.style & 0xF) == BS_GROUPBOX; }

bool IsWrapping(const Child& child) {
  return Is(child, L"Static") && (child.style & 0x1F) == SS_LEFT && child.rect.right - child.rect.left >= 240;
}

// The relations every laid-out dialog keeps. OK and Cancel end at the right
// margin once the dialog had to grow (a dialog that fits as built keeps them
// where it put them).
void ExpectFitted(HWND dialog, int builtWidth) {
  RECT client;
  GetClientRect(dialog, &client);
  const std::vector<Child> children = ChildrenOf(dialog);
  ASSERT_FALSE(children.empty());
  const bool rtl = IsRightToLeft() != 0;
  const bool mirrored = (GetWindowLongPtrW(dialog, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
  EXPECT_EQ(mirrored, rtl) << "a right-to-left language mirrors the dialog, no other does";

  for (const Child& child : children) {
    SCOPED_TRACE(testing::PrintToString(child.text));
    const int width = child.rect.right - child.rect.left, height = child.rect.bottom - child.rect.top;
    EXPECT_GE(child.rect.left, 0);
    EXPECT_GE(child.rect.top, 0);
    EXPECT_LE(child.rect.right, client.right) << "leaves the window";
    EXPECT_LE(child.rect.bottom, client.bottom) << "leaves the window";
    if (!child.text.empty() && (Is(child, L"Static") || (Is(child, L"Button") && !IsGroupBox(child)))) {
      UINT flags = 0;
      if (Is(child, L"Static") && (child.style & SS_NOPREFIX)) flags |= DT_NOPREFIX;
      if (Is(child, L"Static") && (child.style & SS_EDITCONTROL)) flags |= DT_EDITCONTROL;
      if (IsWrapping(child)) {
        const SIZE wrapped = Measure(child, DT_WORDBREAK | flags, width);
        EXPECT_LE(wrapped.cy, height) << "wrapped text is cut";
        EXPECT_LE(wrapped.cx, width) << "a long word runs out of the label";
      } else {
        EXPECT_LE(Measure(child, DT_SINGLELINE | flags, 0).cx, width) << "text is cut";
      }
    }
    if (Is(child, L"Static") || Is(child, L"Button") || Is(child, L"Edit")) {
      const bool rtlReading = (GetWindowLongPtrW(child.handle, GWL_EXSTYLE) & WS_EX_RTLREADING) != 0;
      // A mirrored dialog reads right to left; the style would turn it back.
      EXPECT_EQ(mirrored != rtlReading, rtl) << "reading order";
    }
  }
  for (std::size_t i = 0; i < children.size(); ++i) {
    for (std::size_t j = i + 1; j < children.size(); ++j) {
      if (IsGroupBox(children[i]) || IsGroupBox(children[j])) continue;
      RECT overlap;
      EXPECT_FALSE(IntersectRect(&overlap, &children[i].rect, &children[j].rect))
          << testing::PrintToString(children[i].text) << " overlaps " << testing::PrintToString(children[j].text);
    }
  }
  const HWND ok = GetDlgItem(dialog, IDOK), cancel = GetDlgItem(dialog, IDCANCEL);
  if (ok != nullptr && cancel != nullptr) {
    const auto rectOf = [&](HWND button) {
      for (const Child& child : children) {
        if (child.handle == button) return child.rect;
      }
      return RECT{};
    };
    const RECT okRect = rectOf(ok), cancelRect = rectOf(cancel);
    EXPECT_EQ(okRect.top, cancelRect.top);
    EXPECT_LT(okRect.right, cancelRect.left) << "OK comes before Cancel";
    EXPECT_LE(cancelRect.right, client.right - 8) << "Cancel runs into the margin";
    RECT outer;
    GetWindowRect(dialog, &outer);
    if (outer.right - outer.left > builtWidth) {
      EXPECT_EQ(cancelRect.right, client.right - 8) << "Cancel ends at the right margin of a widened dialog";
    }
  }
}

// Checks the prompt of `className` once it shows, then closes it.
void CheckPrompt(const wchar_t* className, int builtWidth, std::function<void()> ask,
                 const wchar_t* name = nullptr) {
  testing_support::WhenShown(
      className, nullptr,
      [builtWidth, name](HWND prompt) {
        ExpectFitted(prompt, builtWidth);
        if (name != nullptr) {
          testing_support::ExpectPathReadsLeftToRight(FindWindowExW(prompt, nullptr, L"Edit", nullptr), name,
                                              IsRightToLeft() != 0);
        }
        PostMessageW(prompt, WM_CLOSE, 0, 0);
      },
      [&] {
        ask();
        return 0;
      });
}

TEST(AutoLayout, PromptsFitTheirTexts) {
  SCOPED_TRACE(LanguageCode());
  // A long name without spaces must wrap inside the message, not run off.
  CheckPrompt(L"QBZipPwDlg", 400, [] {
    AskPassword(L"Familienfotos_vom_Strandurlaub_2024_endgueltige_Fassung_mit_allen_Videos.zip", nullptr);
  });
  CheckPrompt(L"QBZipTextDlg", 440, [] { AskNewName(L"report.final.txt", nullptr); }, L"report.final.txt");
}

TEST(AutoLayout, ProgressWindowFitsItsButton) {
  SCOPED_TRACE(LanguageCode());
  ProgressWindow progress(L"Quorbit Zip", nullptr, nullptr);
  ASSERT_NE(progress.window, nullptr);
  ExpectFitted(progress.window, 460);
}

LRESULT CALLBACK PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

// A dialog shaped like the job dialogs: a column of right-aligned labels
// before their fields, a check box, a group box, a long note and OK/Cancel,
// each far too narrow for its translated text.
TEST(AutoLayout, JobDialogGrowsToItsTranslatedTexts) {
  SCOPED_TRACE(LanguageCode());
  RegisterJobWindowClass(L"QBZipLayoutTest", PlainProc);
  HWND dialog = CreateWindowExW(JobWindowExStyle(nullptr), L"QBZipLayoutTest", L"layout", WS_CAPTION | WS_SYSMENU,
                                200, 200, 300, 230, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(dialog, nullptr);
  HFONT font = CreateUiFont(14, USER_DEFAULT_SCREEN_DPI);
  CreateChild(dialog, L"STATIC", Translate(L"압축 수준"), SS_RIGHT, 10, 10, 40, 20, 0, font, 96);
  CreateChild(dialog, L"EDIT", L"", WS_BORDER, 56, 10, 120, 20, 0, font, 96);
  CreateChild(dialog, L"STATIC", Translate(L"암호화 방식"), SS_RIGHT, 10, 36, 40, 20, 0, font, 96);
  CreateChild(dialog, L"EDIT", L"", WS_BORDER, 56, 36, 120, 20, 0, font, 96);
  CreateChild(dialog, L"BUTTON", Translate(L"분할 압축"), BS_AUTOCHECKBOX, 10, 64, 40, 20, 0, font, 96);
  CreateChild(dialog, L"BUTTON", Translate(L"압축 풀 위치"), BS_GROUPBOX, 4, 90, 200, 30, 0, font, 96);
  CreateChild(dialog, L"STATIC", Translate(L"관리자 확인 창이 뜹니다. «예»를 누르면 설치가 시작됩니다."), SS_LEFT, 10, 126,
              260, 20, 0, font, 96);
  CreateChild(dialog, L"BUTTON", Translate(L"확인"), BS_DEFPUSHBUTTON, 120, 156, 40, 24, IDOK, font, 96);
  CreateChild(dialog, L"BUTTON", Translate(L"취소"), BS_PUSHBUTTON, 166, 156, 40, 24, IDCANCEL, font, 96);
  RECT before;
  GetWindowRect(dialog, &before);
  AutoLayoutDialog(dialog, 8);
  ExpectFitted(dialog, before.right - before.left);
  RECT after;
  GetWindowRect(dialog, &after);
  // It grew where it had to and stayed centred on where it was.
  EXPECT_GE(after.right - after.left, before.right - before.left);
  EXPECT_GE(after.bottom - after.top, before.bottom - before.top);
  EXPECT_LE(std::abs((after.left + after.right) - (before.left + before.right)), 1);
  EXPECT_LE(std::abs((after.top + after.bottom) - (before.top + before.bottom)), 1);
  DestroyWindow(dialog);
  DeleteObject(font);
}

}  // namespace
}  // namespace qbzip
