// How a job's failure reaches the user: a message box without owner, or with
// --no-ui the "[caption] text" line on standard error and no window at all.
#include "desktop/jobs/report_message.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "desktop/jobs/process_mode.h"
#include "desktop/tests/win32_test_support.h"

namespace {

using qbzip::testing::CapturedStderr;
using qbzip::testing::FindOwnWindow;
using qbzip::testing::UiScript;

// Closes any message box and counts it, so that a wrong box fails the test
// instead of hanging it.
struct BoxCloser {
  int boxes = 0;
  std::wstring text;
  void operator()() {
    HWND box = FindOwnWindow(L"#32770");
    if (box == nullptr) return;
    ++boxes;
    text = qbzip::testing::AllChildText(box);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  }
};

TEST(ReportMessage, NoUiWritesTheLineAndShowsNothing) {
  CapturedStderr errors;
  BoxCloser closer;
  UiScript script;
  script.Watch([&] { closer(); });
  qbzip::NoUiMode = true;
  qbzip::ReportMessage(L"Quorbit Zip", L"\uC555\uCD95\uD558\uC9C0 \uBABB\uD588\uC2B5\uB2C8\uB2E4", MB_ICONERROR);
  qbzip::NoUiMode = false;
  EXPECT_EQ(errors.Take(), "[Quorbit Zip] \xEC\x95\x95\xEC\xB6\x95\xED\x95\x98\xEC\xA7\x80 "
                           "\xEB\xAA\xBB\xED\x96\x88\xEC\x8A\xB5\xEB\x8B\x88\xEB\x8B\xA4\n");
  EXPECT_EQ(closer.boxes, 0);
}

TEST(ReportMessage, OtherwiseAMessageBoxWithCaptionAndText) {
  CapturedStderr errors;
  BoxCloser closer;
  std::wstring caption;
  UiScript script;
  script.Then([&] {
    HWND box = FindOwnWindow(L"#32770");
    if (box == nullptr) return false;
    wchar_t title[64] = {};
    GetWindowTextW(box, title, 64);
    caption = title;
    EXPECT_EQ(GetWindow(box, GW_OWNER), nullptr) << "no owner";
    closer();
    return true;
  });
  qbzip::NoUiMode = false;
  qbzip::ReportMessage(L"Quorbit Zip", L"disk full", MB_ICONERROR);
  EXPECT_EQ(caption, L"Quorbit Zip");
  EXPECT_NE(closer.text.find(L"disk full"), std::wstring::npos);
  EXPECT_EQ(errors.Take(), "");
}

}  // namespace
