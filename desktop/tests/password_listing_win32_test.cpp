// The password rule around a listing, with the real prompt window: this
// test program sits in a layout of its own whose bin\quorbit-arc.exe is the
// fake engine, told by QB_FAKE_ARC_DO to behave as a locked archive.
#include "desktop/jobs/archive_operations.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "catalogue/translator.h"
#include "desktop/jobs/extract_operations.h"
#include "desktop/jobs/process_mode.h"
#include "desktop/tests/win32_test_support.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace qbzip {
namespace {

// A visible window of this class in this process: tests side by side on one
// Wine desktop must not answer each other's windows.
HWND OwnVisibleWindow(const wchar_t* className) {
  struct Search {
    const wchar_t* className;
    HWND found = nullptr;
  } search{className};
  EnumWindows(
      [](HWND window, LPARAM context) -> BOOL {
        auto* search = reinterpret_cast<Search*>(context);
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        wchar_t name[32] = {};
        GetClassNameW(window, name, 32);
        if (process != GetCurrentProcessId() || std::wstring(name) != search->className || !IsWindowVisible(window))
          return TRUE;
        search->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND OwnPrompt() { return OwnVisibleWindow(L"QBZipPwDlg"); }
HWND OwnProgress() { return OwnVisibleWindow(L"QBZipProgress"); }

// Answers the password prompt from another thread, as a user would: types
// `text` and confirms, or cancels when `text` is null. Counts the prompts.
class PromptAnswerer {
 public:
  explicit PromptAnswerer(const wchar_t* text) : text_(text), thread_([this] { Run(); }) {}
  ~PromptAnswerer() {
    stop_ = true;
    thread_.join();
  }
  int Prompts() const { return prompts_; }

 private:
  void Run() {
    HWND answered = nullptr;
    while (!stop_) {
      HWND prompt = OwnPrompt();
      if (prompt != nullptr && prompt != answered) {
        answered = prompt;
        ++prompts_;
        if (text_ != nullptr) {
          HWND edit = FindWindowExW(prompt, nullptr, L"Edit", nullptr);
          SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text_));
          PostMessageW(prompt, WM_COMMAND, IDOK, 0);
        } else {
          PostMessageW(prompt, WM_COMMAND, IDCANCEL, 0);
        }
      }
      Sleep(20);
    }
  }

  const wchar_t* text_;
  std::atomic<bool> stop_{false};
  std::atomic<int> prompts_{0};
  std::thread thread_;
};

void FakeEngineDoes(const wchar_t* switches) { SetEnvironmentVariableW(L"QB_FAKE_ARC_DO", switches); }

// Presses Cancel in the first progress window that shows up, from another
// thread, as a user would; keeps its label's text.
class ProgressCanceller {
 public:
  ProgressCanceller() : thread_([this] { Run(); }) {}
  ~ProgressCanceller() {
    stop_ = true;
    thread_.join();
  }
  bool Cancelled() const { return cancelled_; }
  std::wstring Label() const { return label_; }

 private:
  void Run() {
    while (!stop_ && !cancelled_) {
      Sleep(20);
      if (HWND progress = OwnProgress()) {
        wchar_t text[256] = {};
        GetWindowTextW(FindWindowExW(progress, nullptr, L"Static", nullptr), text, 256);
        if (text[0] == L'\0') continue;  // shown a moment before its text
        label_ = text;
        PostMessageW(progress, WM_COMMAND, MAKEWPARAM(2, BN_CLICKED), 0);
        cancelled_ = true;
      }
    }
  }

  std::atomic<bool> stop_{false};
  std::atomic<bool> cancelled_{false};
  std::wstring label_;
  std::thread thread_;
};

TEST(PasswordListing, AsksOnceAndKeepsThePasswordForLaterRuns) {
  FakeEngineDoes(L"--fake-locked sesame --fake-flood 3");
  std::vector<std::wstring> entries;
  std::wstring password;
  PromptAnswerer user(L"sesame");
  EXPECT_EQ(ListingEnd::kListed, ListWithPassword(L"C:\\locked.zip", entries, &password));
  EXPECT_EQ(user.Prompts(), 1);
  EXPECT_EQ(password, L"sesame");
  EXPECT_EQ(entries, (std::vector<std::wstring>{L"f/1", L"f/2", L"f/3"}));
}

TEST(PasswordListing, WrongAnswerIsNotAskedAgain) {
  FakeEngineDoes(L"--fake-locked sesame --fake-flood 3");
  std::vector<std::wstring> entries;
  std::wstring password;
  PromptAnswerer user(L"wrong");
  EXPECT_EQ(ListingEnd::kFailed, ListWithPassword(L"C:\\locked.zip", entries, &password));
  EXPECT_EQ(user.Prompts(), 1);
  EXPECT_EQ(password, L"wrong");  // stored before the second run
}

TEST(PasswordListing, CancelledPromptAndOtherFailuresEndAtOnce) {
  FakeEngineDoes(L"--fake-locked sesame");
  std::vector<std::wstring> entries;
  {
    PromptAnswerer user(nullptr);
    EXPECT_EQ(ListingEnd::kFailed, ListWithPassword(L"C:\\locked.zip", entries, nullptr));
    EXPECT_EQ(user.Prompts(), 1);
  }
  // A failure that does not speak of a password asks nothing.
  FakeEngineDoes(L"--fake-exit 1");
  PromptAnswerer user(L"unused");
  EXPECT_EQ(ListingEnd::kFailed, ListWithPassword(L"C:\\broken.zip", entries, nullptr));
  // The password the caller already knows is used, and no prompt appears.
  FakeEngineDoes(L"--fake-locked known --fake-flood 1");
  std::wstring known = L"known";
  EXPECT_EQ(ListingEnd::kListed, ListWithPassword(L"C:\\locked.zip", entries, &known));
  EXPECT_EQ(user.Prompts(), 0);
}

// A listing that takes long (a large archive, a slow drive) runs under a
// progress window whose Cancel stops it: the job then ends without a
// question and without a message.
TEST(PasswordListing, ALongListingCanBeCancelledAndTheJobEndsQuietly) {
  NoUiMode = true;  // a message box would come out on standard error
  testing::CapturedStderr messages;
  FakeEngineDoes(L"--fake-wait");
  PromptAnswerer user(L"unused");
  struct Case {
    const char* what;
    std::function<bool()> run;  // true when the job ended as a cancelled listing
  };
  const Case cases[] = {
      {"the listing itself",
       [] {
         std::vector<std::wstring> entries;
         std::wstring password;
         return ListWithPassword(L"C:\\slow.zip", entries, &password) == ListingEnd::kCancelled;
       }},
      {"extract here", [] { return ExtractHere(L"C:\\slow.zip", L"") == 1; }},
      {"extract into the archive's folder", [] { return ExtractToArchiveFolderCommand(L"C:\\slow.zip", L"") == 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgressCanceller canceller;
    const ULONGLONG started = GetTickCount64();
    EXPECT_TRUE(c.run());
    EXPECT_TRUE(canceller.Cancelled()) << "no progress window while the engine listed";
    EXPECT_EQ(canceller.Label(), Translate(L"목록을 읽는 중…"));
    EXPECT_LT(GetTickCount64() - started, 20000u) << "the engine waits 120 s unless stopped";
    EXPECT_EQ(OwnProgress(), nullptr);
  }
  EXPECT_EQ(user.Prompts(), 0);
  EXPECT_EQ(messages.Take(), "") << "a cancel is never reported";
  NoUiMode = false;
}

}  // namespace
}  // namespace qbzip
