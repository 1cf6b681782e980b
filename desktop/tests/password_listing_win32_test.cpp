// The password rule around a listing, with the real prompt window: this
// test program sits in a layout of its own whose bin\quorbit-arc.exe is the
// fake engine, told by QB_FAKE_ARC_DO to behave as a locked archive.
#include "desktop/jobs/archive_operations.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace qbzip {
namespace {

// A visible password prompt of this process: tests side by side on one Wine
// desktop must not answer each other's prompts.
HWND OwnPrompt() {
  struct Search {
    HWND found = nullptr;
  } search;
  EnumWindows(
      [](HWND window, LPARAM context) -> BOOL {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        wchar_t name[32] = {};
        GetClassNameW(window, name, 32);
        if (process != GetCurrentProcessId() || std::wstring(name) != L"QBZipPwDlg" || !IsWindowVisible(window))
          return TRUE;
        reinterpret_cast<Search*>(context)->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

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

TEST(PasswordListing, AsksOnceAndKeepsThePasswordForLaterRuns) {
  FakeEngineDoes(L"--fake-locked sesame --fake-flood 3");
  std::vector<std::wstring> entries;
  std::wstring password;
  PromptAnswerer user(L"sesame");
  EXPECT_TRUE(ListWithPassword(L"C:\\locked.zip", entries, &password));
  EXPECT_EQ(user.Prompts(), 1);
  EXPECT_EQ(password, L"sesame");
  EXPECT_EQ(entries, (std::vector<std::wstring>{L"f/1", L"f/2", L"f/3"}));
}

TEST(PasswordListing, WrongAnswerIsNotAskedAgain) {
  FakeEngineDoes(L"--fake-locked sesame --fake-flood 3");
  std::vector<std::wstring> entries;
  std::wstring password;
  PromptAnswerer user(L"wrong");
  EXPECT_FALSE(ListWithPassword(L"C:\\locked.zip", entries, &password));
  EXPECT_EQ(user.Prompts(), 1);
  EXPECT_EQ(password, L"wrong");  // stored before the second run
}

TEST(PasswordListing, CancelledPromptAndOtherFailuresEndAtOnce) {
  FakeEngineDoes(L"--fake-locked sesame");
  std::vector<std::wstring> entries;
  {
    PromptAnswerer user(nullptr);
    EXPECT_FALSE(ListWithPassword(L"C:\\locked.zip", entries, nullptr));
    EXPECT_EQ(user.Prompts(), 1);
  }
  // A failure that does not speak of a password asks nothing.
  FakeEngineDoes(L"--fake-exit 1");
  PromptAnswerer user(L"unused");
  EXPECT_FALSE(ListWithPassword(L"C:\\broken.zip", entries, nullptr));
  // The password the caller already knows is used, and no prompt appears.
  FakeEngineDoes(L"--fake-locked known --fake-flood 1");
  std::wstring known = L"known";
  EXPECT_TRUE(ListWithPassword(L"C:\\locked.zip", entries, &known));
  EXPECT_EQ(user.Prompts(), 0);
}

}  // namespace
}  // namespace qbzip
