// --zip-here, --zip-each and --selftest as Explorer and scripts start them:
// quorbit-zip.exe from the installed layout with --no-ui, its messages read
// from standard error, its archives read back by the engine.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "desktop/jobs/engine_runner.h"
#include "desktop/jobs/utf8.h"
#include "desktop/jobs/win32_handles.h"
#include "desktop/tests/win32_test_support.h"
#include "desktop/tests/zip_verb_support.h"

namespace {

namespace fs = std::filesystem;
using qbzip::UniqueHandle;

using ZipRun = qbzip::testing::ProgramRun;

// Empty when the environment does not name the installed layout; SetUp turns that into a failure.
fs::path Installed() { return qbzip::testing::InstalledPrograms(); }

// Tests that pass relative paths change the current folder of this process before calling, so that
// the program starts there.
ZipRun RunZip(const std::vector<std::wstring>& arguments) {
  return qbzip::testing::RunQuorbitZip(Installed() / L"quorbit-zip.exe", arguments);
}

using qbzip::testing::EntriesOf;

// Lists direct children only, files and folders alike. Compared as a whole set, it also reveals
// anything left behind that a test did not expect.
std::set<std::wstring> NamesIn(const fs::path& folder) {
  std::set<std::wstring> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().wstring());
  return names;
}

class CompressVerbsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps gtest from running the test body.
    ASSERT_FALSE(Installed().empty()) << "QB_INSTALLED_DIR is not set";
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test name keep runs at the same time out of each other's folders.
    root_ = fs::path(temp) / (L"qb-verbs-" + std::to_wstring(GetCurrentProcessId())) / test->name();
    // A process id can come round again, so leftovers under the same name are cleared first.
    fs::remove_all(root_);
    // The name matters: an archive of several paths from this folder is expected as w.zip.
    w_ = root_ / L"w";
    fs::create_directories(w_);
  }
  // Wine may hold a finished program's folders a moment longer: try again
  // for a while rather than fail on a folder still in use.
  void TearDown() override {
    // With an error code the removal reports instead of throwing, so it can be repeated: 50 tries
    // with 100 ms between them, about five seconds in all.
    std::error_code error;
    for (int attempt = 0; attempt < 50; ++attempt) {
      fs::remove_all(root_, error);
      if (!error) return;
      Sleep(100);
    }
    ADD_FAILURE() << "cannot remove " << root_.string() << ": " << error.message();
  }

  // Creates the folders on the way. The stream is a temporary and closes at the end of its
  // statement, so the file is complete before a program reads it.
  fs::path Make(const std::wstring& relative, const std::string& bytes = "data") {
    const fs::path path = w_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  fs::path root_;
  fs::path w_;
};

TEST_F(CompressVerbsTest, ZipHereNamesTheArchiveAfterTheFirstPath) {
  const fs::path a = Make(L"a.txt");
  ZipRun run = RunZip({L"--zip-here", a.wstring()});
  EXPECT_EQ(run.exitCode, 0u) << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(EntriesOf(w_ / L"a.zip"), std::vector<std::string>{"a.txt"});
  // The same call again: a.zip now exists and must be left alone, so the second archive becomes a
  // (2).zip.
  run = RunZip({L"--zip-here", a.wstring()});
  EXPECT_EQ(run.exitCode, 0u) << run.errors;
  EXPECT_EQ(EntriesOf(w_ / L"a (2).zip"), std::vector<std::string>{"a.txt"});

  // A folder and a file of one folder: named after that folder.
  Make(L"Docs\\보고서 최종.docx");
  const fs::path b = Make(L"b.txt");
  run = RunZip({L"--zip-here", (w_ / L"Docs").wstring(), b.wstring()});
  EXPECT_EQ(run.exitCode, 0u) << run.errors;
  const std::vector<std::string> entries = EntriesOf(w_ / L"w.zip");
  // Looked up one by one, so neither the order of the entries nor entries for the folders
  // themselves matter.
  EXPECT_NE(std::find(entries.begin(), entries.end(), "Docs/보고서 최종.docx"), entries.end());
  EXPECT_NE(std::find(entries.begin(), entries.end(), "b.txt"), entries.end());
}

TEST_F(CompressVerbsTest, ZipHereWithNothingThatExists) {
  const ZipRun run = RunZip({L"--zip-here", (w_ / L"gone.txt").wstring()});
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_EQ(run.errors, "[Quorbit Zip] 압축할 대상을 찾지 못했습니다.\n(경로가 사라졌거나 접근할 수 없습니다)\n");
  EXPECT_TRUE(NamesIn(w_).empty());
}

TEST_F(CompressVerbsTest, ZipEachGivesEveryPathItsOwnFreeName) {
  const fs::path a = Make(L"a.txt");
  const fs::path doc = Make(L"a.doc");
  // Both paths have the stem a, and the names are given out in the order of the arguments.
  const ZipRun run = RunZip({L"--zip-each", a.wstring(), doc.wstring()});
  EXPECT_EQ(run.exitCode, 0u) << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(EntriesOf(w_ / L"a.zip"), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(EntriesOf(w_ / L"a (2).zip"), std::vector<std::string>{"a.doc"});
}

TEST_F(CompressVerbsTest, ZipEachReportsMissingAndFailedPathsAndGoesOn) {
  const fs::path a = Make(L"a.txt");
  const fs::path b = Make(L"b.txt");
  const fs::path c = Make(L"c.txt");
  // A path that is gone is skipped and only mentioned: two of three are done and the exit code
  // stays 0. A path that exists but fails, as in the second run, makes it 1.
  ZipRun run = RunZip({L"--zip-each", a.wstring(), (w_ / L"gone.txt").wstring(), c.wstring()});
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(run.errors,
            "[Quorbit Zip] 압축 2개를 끝냈습니다.\n다만 1개는 찾지 못해 건너뛰었습니다(경로가 사라졌거나 접근할 수 "
            "없습니다).\n");
  // Without this the second run would find the names taken and write a (2).zip and c (2).zip.
  fs::remove(w_ / L"a.zip");
  fs::remove(w_ / L"c.zip");

  // The second of three cannot be read while this test holds it.
  {
    // Share mode 0 refuses other opens for as long as the handle lives, so b.txt is found but
    // cannot be read. The end of the block releases it.
    UniqueHandle held(CreateFileW(b.wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    run = RunZip({L"--zip-each", a.wstring(), b.wstring(), c.wstring()});
  }
  EXPECT_EQ(run.exitCode, 1u);
  // The reason is left open, but the dot matches no line break, so it has to be a single line.
  // regex_match covers the whole text, which rules out further messages.
  EXPECT_TRUE(std::regex_match(run.errors, std::regex("\\[Quorbit Zip\\] 압축 2개 성공 · 1개 실패\n\nb\\.txt — .+\n\n")))
      << run.errors;
  // The failed path must leave no b.zip behind, not even an unfinished one.
  EXPECT_EQ(NamesIn(w_), (std::set<std::wstring>{L"a.txt", L"b.txt", L"c.txt", L"a.zip", L"c.zip"}));
}

// Explorer and scripts may hand a folder on with its trailing separator:
// it is compressed as the folder itself, named after it.
TEST_F(CompressVerbsTest, AFolderWithATrailingSeparatorIsCompressedAsItself) {
  Make(L"photos\\a.jpg");
  Make(L"photos\\sub\\b.jpg");
  for (const wchar_t* verb : {L"--zip-here", L"--zip-each"}) {
    for (const wchar_t* ending : {L"\\", L"\\\\", L"/"}) {
      SCOPED_TRACE(std::wstring(verb) + L" photos" + ending);
      // The ending is joined on as text, so the program receives it exactly as written.
      const ZipRun run = RunZip({verb, (w_ / L"photos").wstring() + ending});
      EXPECT_EQ(run.exitCode, 0u) << run.errors;
      EXPECT_EQ(run.errors, "");
      const std::vector<std::string> entries = EntriesOf(w_ / L"photos.zip");
      EXPECT_NE(std::find(entries.begin(), entries.end(), "photos/a.jpg"), entries.end());
      EXPECT_NE(std::find(entries.begin(), entries.end(), "photos/sub/b.jpg"), entries.end());
      // Searching backwards from position 0 can only match at the start, so this checks that the
      // entry begins with photos/.
      for (const std::string& entry : entries) EXPECT_EQ(entry.rfind("photos/", 0), 0u) << entry;
      EXPECT_EQ(NamesIn(w_), (std::set<std::wstring>{L"photos", L"photos.zip"}));
      // The next round expects the plain name again and would otherwise get a numbered one.
      fs::remove(w_ / L"photos.zip");
    }
  }
}

// However the folder is written, the archive is named after it and goes
// beside it: "data\." is the folder data, not a name "." inside it.
TEST_F(CompressVerbsTest, AFolderIsTheSamePlaceHoweverItsPathIsWritten) {
  Make(L"data\\a.txt");
  Make(L"data\\sub\\b.txt");
  const std::wstring data = (w_ / L"data").wstring();
  const struct {
    std::wstring path;
    bool relative;  // given relative to the folder the verb runs in, w
  } forms[] = {
      {data + L"\\.", false},   {data + L"\\", false},  {data + L"\\..\\data", false}, {data + L"\\.\\", false},
      {data + L"\\sub\\..", false}, {L"data\\.", true}, {L".\\data", true},          {L"data\\sub\\..\\.", true},
      {L"\\\\?\\" + data, false},
  };
  // The current folder belongs to the whole process, so it is put back after each run. Windows
  // does not remove a folder that is still a current one, and TearDown would fail on w_.
  wchar_t previous[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, previous);
  for (const wchar_t* verb : {L"--zip-here", L"--zip-each"}) {
    for (const auto& form : forms) {
      SCOPED_TRACE(qbzip::ToUtf8(std::wstring(verb) + L" " + form.path));
      // Absolute forms run from root_, so an archive put in the current folder instead of beside
      // data would be missing from w_.
      ASSERT_TRUE(SetCurrentDirectoryW((form.relative ? w_ : root_).wstring().c_str()));
      const ZipRun run = RunZip({verb, form.path});
      SetCurrentDirectoryW(previous);
      EXPECT_EQ(run.exitCode, 0u) << run.errors;
      EXPECT_EQ(run.errors, "");
      EXPECT_EQ(NamesIn(w_), (std::set<std::wstring>{L"data", L"data.zip"}));
      // Shows that no archive was written inside the folder being compressed.
      EXPECT_EQ(NamesIn(w_ / L"data"), (std::set<std::wstring>{L"a.txt", L"sub"}));
      const std::vector<std::string> entries = EntriesOf(w_ / L"data.zip");
      EXPECT_NE(std::find(entries.begin(), entries.end(), "data/a.txt"), entries.end());
      EXPECT_NE(std::find(entries.begin(), entries.end(), "data/sub/b.txt"), entries.end());
      for (const std::string& entry : entries) EXPECT_EQ(entry.rfind("data/", 0), 0u) << entry;
      fs::remove(w_ / L"data.zip");
    }
  }
}

// A whole drive (here Q:, mapped over a folder of the test's own) is
// refused: the archive would be written into the drive it walks.
TEST_F(CompressVerbsTest, ADriveRootIsRefusedAndNothingIsWrittenIntoIt) {
  const char* drive = std::getenv("QB_COMPRESS_DRIVE");
  const std::wstring folder = qbzip::testing::WinePathFromEnvironment("QB_COMPRESS_DRIVE_DIR");
  ASSERT_TRUE(drive != nullptr && !folder.empty()) << "no test drive";
  const std::wstring root = qbzip::FromUtf8(drive);  // "Q:"
  // Written through the folder and then looked for through the drive, which proves the mapping
  // before any refusal is judged.
  std::ofstream(fs::path(folder) / L"inside.txt") << "on the drive";
  ASSERT_TRUE(fs::exists(root + L"\\inside.txt")) << "the test drive is not mapped";
  const fs::path a = Make(L"a.txt");
  // The message names the root with its separator, even where the argument was given without one.
  const std::string refusal =
      "드라이브 전체(" + qbzip::ToUtf8(root) + "\\)는 압축할 수 없습니다. 그 안의 폴더나 파일을 골라 주십시오.";
  const struct {
    // One root among the paths refuses a whole --zip-here, since everything would go into one
    // archive. With --zip-each it counts as one failure: a.txt is still compressed, yet the exit
    // code is 1.
    std::vector<std::wstring> arguments;
    std::uint32_t exitCode;
    std::string errors;
    std::set<std::wstring> madeInW;
  } cases[] = {
      {{L"--zip-here", root + L"\\"}, 1, "[Quorbit Zip] " + refusal + "\n", {}},
      {{L"--zip-here", root}, 1, "[Quorbit Zip] " + refusal + "\n", {}},
      {{L"--zip-here", a.wstring(), root + L"\\"}, 1, "[Quorbit Zip] " + refusal + "\n", {}},
      {{L"--zip-each", root + L"\\", a.wstring()},
       1,
       "[Quorbit Zip] 압축 1개 성공 · 1개 실패\n\n" + refusal + "\n\n",
       {L"a.zip"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front() + L" " + c.arguments.back());
    std::vector<std::wstring> arguments = c.arguments;
    const ZipRun run = RunZip(arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.errors;
    EXPECT_EQ(run.errors, c.errors);
    // Read through the mapped folder, where an archive written to the drive would show up.
    EXPECT_EQ(NamesIn(folder), std::set<std::wstring>{L"inside.txt"});
    std::set<std::wstring> inW = c.madeInW;
    inW.insert(L"a.txt");
    EXPECT_EQ(NamesIn(w_), inW);
    // Each case starts with a.txt alone in w_, so that a.zip is free again.
    for (const std::wstring& made : c.madeInW) fs::remove(w_ / made);
  }
}

TEST_F(CompressVerbsTest, NamesAfterTheSwitchAreAllPathsEvenLikeOptions) {
  // Given relative to the folder it runs in, as a script does: each of these
  // files is the user's, and none may become a switch, a flag or an option
  // of the engine.
  const std::vector<std::wstring> names = {L"a.txt", L"--password", L"--only", L"--lang", L"de", L"--no-ui",
                                           L"--base", L"-x"};
  for (const std::wstring& name : names) Make(name, "content of " + qbzip::ToUtf8(name));
  wchar_t previous[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(w_.wstring().c_str()));
  std::vector<std::wstring> arguments = {L"--zip-each"};
  // The names follow the verb unchanged; --lang with de behind it looks like an option with its
  // value, and still both must be compressed as files.
  arguments.insert(arguments.end(), names.begin(), names.end());
  const ZipRun run = RunZip(arguments);
  SetCurrentDirectoryW(previous);
  EXPECT_EQ(run.exitCode, 0u) << run.errors;
  EXPECT_EQ(run.errors, "");
  for (const std::wstring& name : names) {
    // The stem ends before the last dot: a.txt gives a.zip, while --password has no dot and gives
    // --password.zip.
    const fs::path stem = fs::path(name).stem();
    EXPECT_EQ(EntriesOf(w_ / (stem.wstring() + L".zip")), std::vector<std::string>{qbzip::ToUtf8(name)})
        << qbzip::ToUtf8(name);
  }
  // Eight files and eight archives make sixteen names, so no extra or numbered archive came about.
  EXPECT_EQ(NamesIn(w_).size(), names.size() * 2);
}

TEST_F(CompressVerbsTest, SelfTestTimesZipHere) {
  const fs::path a = Make(L"a.txt");
  const ZipRun run = RunZip({L"--selftest", a.wstring()});
  EXPECT_EQ(run.exitCode, 0u) << run.errors;
  // Only the time may vary, and it must have one decimal; the number of paths and the result code
  // are fixed.
  EXPECT_TRUE(std::regex_match(run.output, std::regex("\\{\"op\":\"selftest\",\"ms\":[0-9]+\\.[0-9],\"paths\":1,\"rc\":0\\}\n")))
      << run.output;
  // The timed run is a real one and leaves its archive beside the file.
  EXPECT_EQ(EntriesOf(w_ / L"a.zip"), std::vector<std::string>{"a.txt"});
}

}  // namespace
