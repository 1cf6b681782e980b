// quorbit-zip.exe from the installed layout, run as a script or Explorer
// runs it: the self-test line, --mount's exit codes, the Korean sort test,
// and the install marker's notice (which the test answers like a user).
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "desktop/jobs/settings_store.h"
#include "desktop/jobs/utf8.h"
#include "desktop/jobs/win32_handles.h"
#include "desktop/tests/mount_test_support.h"
#include "desktop/tests/win32_test_support.h"

namespace {

namespace fs = std::filesystem;
using qbzip::UniqueHandle;

using RunResult = qbzip::testing::ProgramRun;

// Top-level windows of a process: their class names.
std::vector<std::pair<HWND, std::wstring>> WindowsOf(DWORD processId) {
  struct Search {
    DWORD processId;
    std::vector<std::pair<HWND, std::wstring>> found;
  } search{processId, {}};
  EnumWindows(
      [](HWND window, LPARAM context) -> BOOL {
        auto* s = reinterpret_cast<Search*>(context);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == s->processId) {
          wchar_t name[128] = {};
          GetClassNameW(window, name, 128);
          s->found.emplace_back(window, name);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Runs `program` with `arguments`, feeding `input` on standard input. While
// it runs, `onPoll` sees its process id every 100 ms (to answer windows).
// A run that has not ended after two minutes is ended and reported.
RunResult RunProgram(const fs::path& program, const std::wstring& arguments, const std::string& input = {},
                     const std::function<void(DWORD)>& onPoll = {}) {
  return qbzip::testing::RunProgram(program.wstring(), L"\"" + program.wstring() + L"\" " + arguments, input, onPoll);
}

// A setting in the real HKCU key, where a started quorbit-zip reads it;
// deleted again at the end.
class StoredSetting {
 public:
  StoredSetting(const wchar_t* name, const std::wstring& value) : name_(name) {
    qbzip::WriteSettingString(name, value);
  }
  ~StoredSetting() { RegDeleteKeyValueW(HKEY_CURRENT_USER, qbzip::kSettingsKey, name_); }
  StoredSetting(const StoredSetting&) = delete;
  StoredSetting& operator=(const StoredSetting&) = delete;

 private:
  const wchar_t* name_;
};

class QuorbitZip : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* installed = std::getenv("QB_INSTALLED_DIR");
    ASSERT_NE(installed, nullptr) << "QB_INSTALLED_DIR not set";
    installed_ = fs::path(qbzip::FromUtf8(installed));
    ASSERT_TRUE(fs::exists(installed_ / "quorbit-zip.exe")) << installed;
    scratch_ = fs::temp_directory_path() /
               ("qb-zip-e2e-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(scratch_);
    fs::create_directories(scratch_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
  }

  fs::path Zip() const { return installed_ / "quorbit-zip.exe"; }
  fs::path Touch(const std::string& name) {
    const fs::path path = scratch_ / name;
    UniqueHandle file(CreateFileW(path.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    EXPECT_TRUE(file) << path.string();
    return path;
  }
  static std::wstring Quoted(const fs::path& path) { return L"\"" + path.wstring() + L"\""; }

  fs::path installed_;
  fs::path scratch_;
};

TEST_F(QuorbitZip, SelfTestLineCountsOnlyExistingPaths) {
  RunResult none = RunProgram(Zip(), L"--no-ui --selftest " + Quoted(scratch_ / "missing.txt"));
  ASSERT_TRUE(none.finished);
  EXPECT_EQ(none.exitCode, 2u);
  EXPECT_EQ(none.output, "{\"op\":\"selftest\",\"error\":\"no-paths\",\"rc\":2}\n");

  const fs::path a = Touch("a.txt"), b = Touch("b.txt");
  RunResult two = RunProgram(Zip(), L"--no-ui --selftest " + Quoted(a) + L" " + Quoted(scratch_ / "gone") + L" " + Quoted(b));
  ASSERT_TRUE(two.finished);
  const std::string rc = "\"rc\":" + std::to_string(two.exitCode) + "}\n";
  EXPECT_EQ(two.output.rfind("{\"op\":\"selftest\",\"ms\":", 0), 0u) << two.output;
  EXPECT_NE(two.output.find(",\"paths\":2,"), std::string::npos) << two.output;
  ASSERT_GE(two.output.size(), rc.size());
  EXPECT_EQ(two.output.substr(two.output.size() - rc.size()), rc) << "the line's rc is the exit code";
}

// Paths that are not one archive open the new-archive dialog, and the
// process answers the updater as busy (and stays) from the start.
TEST_F(QuorbitZip, NewArchiveDialogForPathsIsBusyForTheUpdater) {
  const fs::path a = Touch("a.txt"), b = Touch("b.txt");
  const UINT busyQuery = RegisterWindowMessageW(L"Quorbit.QbUpd.Busy");
  bool dialogSeen = false;
  DWORD_PTR busy = 0;
  bool answered = false;
  bool stayed = false;
  RunResult run = RunProgram(Zip(), Quoted(a) + L" " + Quoted(b), {}, [&](DWORD processId) {
    HWND dialog = nullptr;
    HWND closeWindow = nullptr;
    for (const auto& [window, name] : WindowsOf(processId)) {
      if (name == L"QBZipNewDlg" && IsWindowVisible(window)) dialog = window;
      if (name == L"QBZipUpdClose") closeWindow = window;
    }
    if (dialog == nullptr) return;
    if (!dialogSeen && closeWindow != nullptr) {
      answered = SendMessageTimeoutW(closeWindow, busyQuery, 0, 0, SMTO_ABORTIFHUNG, 2000, &busy) != 0;
      DWORD_PTR ignored = 0;
      SendMessageTimeoutW(closeWindow, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 2000, &ignored);
      stayed = IsWindow(closeWindow) != FALSE;
    }
    dialogSeen = true;
    PostMessageW(dialog, WM_CLOSE, 0, 0);
  });
  ASSERT_TRUE(run.finished);
  EXPECT_TRUE(dialogSeen);
  EXPECT_TRUE(answered) << "the process has its close window while the dialog is up";
  EXPECT_EQ(busy, 1u);
  EXPECT_TRUE(stayed) << "close requests are ignored";
}

TEST_F(QuorbitZip, MountWithoutExactlyOneImageExitsTwoSilently) {
  const fs::path one = Touch("one.iso"), two = Touch("two.iso");
  for (const std::wstring& arguments : {std::wstring(L"--no-ui --mount"),
                                        L"--no-ui --mount " + Quoted(one) + L" " + Quoted(two),
                                        L"--no-ui --mount " + Quoted(scratch_ / "missing.iso")}) {
    RunResult run = RunProgram(Zip(), arguments);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 2u) << qbzip::ToUtf8(arguments);
    EXPECT_EQ(run.output + run.errors, "") << qbzip::ToUtf8(arguments);
  }
}

// With Wine's own virtual disk service, which attaches nothing: a path of
// no image type is refused before it is asked, an ISO image by the service.
TEST_F(QuorbitZip, MountReportsWhatWindowsRefuses) {
  for (const char* name : {"disk.iso.bak", "notes.txt"}) {
    RunResult run = RunProgram(Zip(), L"--no-ui --mount " + Quoted(Touch(name)));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1u) << name;
    EXPECT_EQ(run.errors, qbzip::testing::MountFailureLine(ERROR_NOT_SUPPORTED)) << name;
  }
  RunResult iso = RunProgram(Zip(), L"--no-ui --mount " + Quoted(Touch("Disk.ISO")));
  ASSERT_TRUE(iso.finished);
  EXPECT_EQ(iso.exitCode, 1u);
  EXPECT_EQ(iso.errors.rfind(qbzip::testing::kMountFailurePrefix, 0), 0u) << iso.errors;
  EXPECT_NE(iso.errors, qbzip::testing::MountFailureLine(ERROR_NOT_SUPPORTED)) << "an ISO image is one to attach";
  EXPECT_EQ(iso.output, "");
}

// Only orders every Korean collation shares: syllables by their jamo
// (가 < 나 < 다 < 하), and a word before its longer continuations.
TEST_F(QuorbitZip, KoreanSortTestOrdersStandardInput) {
  RunResult sorted = RunProgram(Zip(), L"--kosort-test",
                          "\xED\x95\x98\xEB\x8A\x98\r\n"         // 하늘
                          "\xEB\x82\x98\xEB\xAC\xB4\n"           // 나무
                          "\n"
                          "\xEA\xB0\x80\xEB\xB0\xA9\xEB\x81\x88\n"  // 가방끈
                          "\xEB\x8B\xA4\xEB\xA6\xAC\r\n"         // 다리
                          "\xEA\xB0\x80\xEB\xB0\xA9");           // 가방, no line feed
  ASSERT_TRUE(sorted.finished);
  EXPECT_EQ(sorted.exitCode, 0u);
  EXPECT_EQ(sorted.output,
            "\xEA\xB0\x80\xEB\xB0\xA9\n"
            "\xEA\xB0\x80\xEB\xB0\xA9\xEB\x81\x88\n"
            "\xEB\x82\x98\xEB\xAC\xB4\n"
            "\xEB\x8B\xA4\xEB\xA6\xAC\n"
            "\xED\x95\x98\xEB\x8A\x98\n");

  RunResult empty = RunProgram(Zip(), L"--kosort-test");
  ASSERT_TRUE(empty.finished);
  EXPECT_EQ(empty.exitCode, 0u);
  EXPECT_EQ(empty.output, "");
}

// A copy of the program beside a marker of a given age: a fresh marker turns
// every start (the updater's probe run excepted) into a notice and exit 0.
TEST_F(QuorbitZip, InstallMarkerBlocksUnderThirtyMinutesAndWhenAhead) {
  const fs::path program = scratch_ / "quorbit-zip.exe";
  fs::copy_file(Zip(), program);
  const fs::path marker = scratch_ / ".qb-installing";

  auto writeMarker = [&](long long minutesAgo) {
    UniqueHandle file(
        CreateFileW(marker.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file);
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER value{};
    value.LowPart = now.dwLowDateTime;
    value.HighPart = now.dwHighDateTime;
    value.QuadPart -= static_cast<ULONGLONG>(minutesAgo * 600000000LL);
    FILETIME written{value.LowPart, value.HighPart};
    ASSERT_TRUE(SetFileTime(file.get(), nullptr, nullptr, &written));
  };
  // Answers the first window of `className` with `answer`; records what it saw.
  auto answering = [](const wchar_t* className, UINT message, WPARAM wParam, std::wstring& seen) {
    return [=, &seen](DWORD processId) {
      for (const auto& [window, name] : WindowsOf(processId)) {
        if (name != className || !IsWindowVisible(window)) continue;
        if (seen.empty()) {
          wchar_t caption[64] = {};
          GetWindowTextW(window, caption, 64);
          seen = name + L"|" + caption;
          seen += L"|" + qbzip::testing::AllChildText(window);
        }
        PostMessageW(window, message, wParam, 0);
      }
    };
  };

  // The test runs with QB_LANG=ko: --lang picks the notice's language over it.
  const struct {
    const char* what;
    long long minutesAgo;
    const wchar_t* lang;
    const wchar_t* notice;  // its first line; null: no notice
  } cases[] = {
      {"29 minutes old", 29, L"fr", L"La mise \u00E0 jour est en cours d'installation."},
      {"31 minutes old", 31, L"fr", nullptr},
      {"a day ahead", -24 * 60, L"en", L"The update is being installed."},
  };
  for (const auto& c : cases) {
    writeMarker(c.minutesAgo);
    std::wstring seen;
    RunResult run = RunProgram(program, L"--lang " + std::wstring(c.lang) + L" --no-ui --selftest", {},
                                  answering(L"#32770", WM_COMMAND, IDOK, seen));
    ASSERT_TRUE(run.finished) << c.what;
    if (c.notice) {
      EXPECT_EQ(seen.rfind(L"#32770|Quorbit Zip|", 0), 0u) << c.what;
      EXPECT_NE(seen.find(c.notice), std::wstring::npos) << c.what << ": in the chosen language";
      EXPECT_EQ(run.exitCode, 0u) << c.what;
      EXPECT_EQ(run.output, "") << c.what << ": nothing else runs";
    } else {
      EXPECT_EQ(seen, L"") << c.what;
      EXPECT_EQ(run.exitCode, 2u) << c.what;
    }
  }

  // The updater's probe run ignores the marker: no notice; its off-screen
  // window paints once and the run ends by itself with 0.
  writeMarker(1);
  std::wstring notice;
  RunResult probe = RunProgram(program, L"--qb-upd-probe", {}, answering(L"#32770", WM_COMMAND, IDOK, notice));
  ASSERT_TRUE(probe.finished);
  EXPECT_EQ(notice, L"");
  EXPECT_EQ(probe.exitCode, 0u);
}

// The extract switches as Explorer starts them, with --no-ui: what lands
// where, the messages on standard error and the exit code of the last
// failure.
TEST_F(QuorbitZip, ExtractSwitchesExtractEveryArchiveAndReportOnStandardError) {
  const char* fixtures = std::getenv("QB_EXTRACT_FIXTURES");
  ASSERT_NE(fixtures, nullptr) << "QB_EXTRACT_FIXTURES not set";
  const auto copy = [&](const char* name, const fs::path& folder) {
    fs::create_directories(folder);
    fs::copy_file(fs::path(qbzip::FromUtf8(fixtures)) / name, folder / name);
    return folder / name;
  };
  const auto read = [](const fs::path& path) {
    std::string text;
    UniqueHandle file(CreateFileW(path.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                  nullptr));
    char buffer[256];
    DWORD got = 0;
    while (file && ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    return text;
  };

  const fs::path here = scratch_ / "here";
  RunResult run = RunProgram(Zip(), L"--no-ui --extract-here " + Quoted(copy("photos.zip", here)) + L" " +
                                        Quoted(copy("broken.zip", here)) + L" " + Quoted(copy("two.7z", here)));
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_EQ(run.errors, "[Quorbit Zip] 압축파일을 읽지 못했습니다.\n");
  EXPECT_EQ(read(here / "photos" / "b" / "c.txt"), "photo c\n");
  EXPECT_EQ(read(here / "y" / "z.txt"), "z\n");

  const fs::path to = scratch_ / "to";
  run = RunProgram(Zip(), L"--no-ui --extract-to " + Quoted(copy("photos.zip", to)));
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(read(to / "photos" / "a.txt"), "photo a\n");  // the one top folder dropped

  const fs::path smart = scratch_ / "smart";
  run = RunProgram(Zip(), L"--no-ui --extract-smart " + Quoted(copy("two.7z", smart)) + L" " +
                              Quoted(copy("photos.zip", smart)));
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(read(smart / "two" / "x.txt"), "x\n");
  EXPECT_EQ(read(smart / "photos" / "a.txt"), "photo a\n");

  // A collision and no stored answer: nobody to ask, so the run ends at
  // once with its reason, the user's file as it was and nothing extracted.
  const fs::path asked = scratch_ / "asked";
  fs::create_directories(asked / "photos");
  { std::ofstream(asked / "photos" / "a.txt", std::ios::binary) << "mine"; }
  run = RunProgram(Zip(), L"--no-ui --extract-here " + Quoted(copy("photos.zip", asked)));
  ASSERT_TRUE(run.finished) << "it waited for an answer";
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_EQ(run.errors,
            "[Quorbit Zip] 같은 이름의 파일이 이미 있는데 --no-ui 라서 물어볼 수 없어 아무것도 풀지 않았습니다: "
            "photos/a.txt\n");
  EXPECT_EQ(read(asked / "photos" / "a.txt"), "mine");
  EXPECT_FALSE(fs::exists(asked / "photos" / "b"));

  for (const wchar_t* verb : {L"--extract-here", L"--extract-to", L"--extract-smart", L"--extract-dialog"}) {
    run = RunProgram(Zip(), L"--no-ui " + std::wstring(verb) + L" " + Quoted(Touch("notes.txt")) + L" " +
                                Quoted(scratch_ / "gone.zip"));
    EXPECT_EQ(run.exitCode, 1u) << qbzip::ToUtf8(verb);
    EXPECT_EQ(run.errors,
              "[Quorbit Zip] 풀 압축파일을 찾지 못했습니다.\n(경로가 사라졌거나 압축파일이 아닙니다)\n")
        << qbzip::ToUtf8(verb);
  }
}

// One collision settled by the stored answer decides the whole run. The
// archive's twins (Readme.txt and README.TXT are one name here; "notes.txt."
// is written as notes.txt_) land on files the run itself wrote a moment
// earlier: each is kept under a free name, whatever the answer for the
// user's mine.txt.
TEST_F(QuorbitZip, ExtractHereKeepsEveryTwinWhateverTheStoredAnswer) {
  const char* fixtures = std::getenv("QB_EXTRACT_FIXTURES");
  ASSERT_NE(fixtures, nullptr) << "QB_EXTRACT_FIXTURES not set";
  const struct {
    const wchar_t* answer;
    const char* mine;  // mine.txt afterwards
  } rows[] = {{L"overwrite", "mine from the archive\n"}, {L"skip", "the user's own\n"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(qbzip::ToUtf8(row.answer));
    StoredSetting answer(L"setExConflict", row.answer);
    const fs::path folder = scratch_ / qbzip::ToUtf8(row.answer);
    fs::create_directories(folder);
    fs::copy_file(fs::path(qbzip::FromUtf8(fixtures)) / "twins.zip", folder / "twins.zip");
    { std::ofstream(folder / "mine.txt", std::ios::binary) << "the user's own\n"; }

    RunResult run = RunProgram(Zip(), L"--no-ui --extract-here " + Quoted(folder / "twins.zip"));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.errors, "");
    std::map<std::wstring, std::string> files = qbzip::testing::FilesBelow(folder.wstring());
    files.erase(L"twins.zip");
    const std::map<std::wstring, std::string> expected = {
        {L"mine.txt", row.mine},
        {L"Readme.txt", "mixed case\n"},
        {L"README (2).TXT", "upper case\n"},
        {L"notes.txt_", "underscore\n"},
        {L"notes (2).txt_", "trailing dot\n"},
    };
    EXPECT_EQ(files, expected);
  }
}

}  // namespace
