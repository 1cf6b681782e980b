// The compress jobs in this process with the real engine (bin\quorbit-arc.exe
// beside this test, as installed): runs, tests, deleting the originals,
// cancels through the progress window while the engine runs, adding to an
// open archive. Messages come as --no-ui lines on a captured standard error.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "desktop/jobs/compress_run.h"
#include "desktop/jobs/compress_verbs.h"
#include "desktop/jobs/engine_runner.h"
#include "desktop/jobs/process_mode.h"
#include "desktop/jobs/utf8.h"
#include "desktop/jobs/win32_handles.h"
#include "desktop/tests/win32_test_support.h"
#include "desktop/window/add_to_archive.h"

namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::wstring>;
using qbzip::CompressRequest;

// ---------------------------------------------------------------- helpers

void WriteFileOf(const fs::path& path, const std::string& bytes) {
  // Missing parent folders are created, so tests can name nested paths directly. Binary mode keeps
  // the bytes and the size as given, and an existing file is replaced.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string RandomBytes(std::size_t size) {
  // Seeded with the size, so a given size yields the same bytes in every run. Random data hardly
  // compresses, which keeps the engine busy long enough for a test to step in.
  std::mt19937_64 random(size);
  std::string bytes(size, '\0');
  // Fills whole groups of eight only. A size of 20 would get 16 random bytes and four zeros; the
  // sizes used here are multiples of eight.
  for (std::size_t k = 0; k + 8 <= size; k += 8) {
    const std::uint64_t value = random();
    std::memcpy(&bytes[k], &value, 8);
  }
  return bytes;
}

// Lists one level, files and folders alike, as a set because directory order is not fixed.
// Comparing the full set also catches leftover temporaries and unexpected archives.
std::set<std::wstring> NamesIn(const fs::path& folder) {
  std::set<std::wstring> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().wstring());
  return names;
}

// The engine's listing of an archive: entry names in its order.
std::vector<std::string> EntriesOf(const std::wstring& archive, const std::wstring& password = L"") {
  std::vector<std::wstring> args = {L"list", L"--in", archive};
  // The option is left out altogether when there is no password, instead of being passed with an
  // empty value.
  if (!password.empty()) args.insert(args.end(), {L"--password", password});
  std::vector<std::string> names;
  const qbzip::EngineResult result = qbzip::RunEngine(qbzip::LocateEngine(), args, [&](const qbzip::ArcEvent& e) {
    if (e.op == "entry") names.push_back(e.name);
  });
  // A listing that fails is a test failure in itself, so that it cannot pass for an archive
  // without entries.
  EXPECT_TRUE(result.ok) << result.error;
  return names;
}

// Only reports the outcome and expects nothing, because callers use it both ways: right passwords
// must pass and wrong ones must fail.
bool EngineTestPasses(const std::wstring& archive, const std::wstring& password) {
  std::vector<std::wstring> args = {L"test", L"--in", archive};
  if (!password.empty()) args.insert(args.end(), {L"--password", password});
  return qbzip::RunEngine(qbzip::LocateEngine(), args).ok;
}

// Standard error of this process while `job` runs: the --no-ui messages.
std::string MessagesOf(const std::function<void()>& job) {
  // Capturing has to begin before the job runs. An empty result therefore means that the job
  // reported nothing.
  qbzip::testing::CapturedStderr captured;
  job();
  return captured.Take();
}

// Runs `job` while `act` is asked, from inside the job's own loops (the
// progress window's pumping), until it says it has acted.
void WhileRunning(std::function<bool()> act, const std::function<void()>& job) {
  qbzip::testing::UiScript script;
  // Does not check that `act` ever succeeded. Callers prove it by its effects, such as a changed
  // exit code or a count of ended engines.
  script.Then(std::move(act));
  job();
}

std::wstring TextOf(HWND window) {
  wchar_t text[1024] = {};
  GetWindowTextW(window, text, 1024);
  return text;
}

// This thread's progress window whose title begins with `title` and whose
// text line begins with `label` (either may be empty). Only this thread's:
// tests beside this one share the Wine desktop.
HWND ProgressWindowShowing(const std::wstring& title, const std::wstring& label) {
  // Holds references to the arguments, which is enough because EnumThreadWindows finishes before
  // this function returns.
  struct Search {
    const std::wstring& title;
    const std::wstring& label;
    HWND found;
  } search{title, label, nullptr};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        wchar_t name[64] = {};
        GetClassNameW(window, name, 64);
        // rfind at position 0 tests the beginning, so an empty title or label matches every text.
        // TRUE moves on to the next window, FALSE ends the search.
        if (std::wstring(name) != L"QBZipProgress" || TextOf(window).rfind(s->title, 0) != 0) return TRUE;
        HWND line = FindWindowExW(window, nullptr, L"Static", nullptr);
        if (line == nullptr || TextOf(line).rfind(s->label, 0) != 0) return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  // Null while no such window is up. ClickCancelOf turns that into false, so the two together make
  // a step that waits for the window.
  return search.found;
}

bool ClickCancelOf(HWND progress) {
  if (progress == nullptr) return false;
  // Command 2 is IDCANCEL. It is sent, so the window has handled the cancel by the time the step
  // reports that it acted.
  SendMessageW(progress, WM_COMMAND, MAKEWPARAM(2, BN_CLICKED), 0);
  return true;
}

class CompressJobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With this set the jobs write their messages to standard error, where MessagesOf reads them,
    // and no message box waits for an answer.
    qbzip::NoUiMode = true;
    qbzip::ProbeMode = false;
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps test processes running side by side apart, and the test's name keeps
    // the tests within one process apart.
    dir_ = fs::path(temp) / (L"qb-compress-" + std::to_wstring(GetCurrentProcessId())) / test->name();
    // An ended process with the same id may have left files here, and the name sets compared below
    // need an empty start.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // A global that one of the tests sets, so it is put back for whatever runs next in this
    // process.
    qbzip::ProbeMode = false;
    fs::remove_all(dir_);
  }
  std::wstring At(const wchar_t* relative) const { return (dir_ / relative).wstring(); }

  fs::path dir_;
};

// ---------------------------------------------------------------- tests

TEST_F(CompressJobsTest, ZipEachCancelledDuringTheSecondOfThreeKeepsTheFirstAndOthersTemporaries) {
  WriteFileOf(dir_ / L"a.txt", "first");
  // Two files of 8 MiB each make the second job long enough to be caught by its "(2/3)" label.
  WriteFileOf(dir_ / L"big" / L"one.bin", RandomBytes(8u << 20));
  WriteFileOf(dir_ / L"big" / L"two.bin", RandomBytes(8u << 20));
  WriteFileOf(dir_ / L"c.txt", "third");
  // What another job (a second --zip-each into this folder) is writing.
  WriteFileOf(dir_ / L"big.zip.qb-tmp-424242", "someone else's");
  WriteFileOf(dir_ / L"x.qb-tmp-1", "and a file merely so named");
  // Starts at a value the checks do not accept, so a job that never ran cannot pass.
  int result = -1;
  const std::string messages = MessagesOf([&] {
    WhileRunning([] { return ClickCancelOf(ProgressWindowShowing(L"", L"(2/3) 압축 중…")); },
                 [&] { result = qbzip::ZipEach({At(L"a.txt"), At(L"big"), At(L"c.txt")}, 0); });
  });
  EXPECT_EQ(result, 1);
  // The finished a.zip stays, the interrupted big.zip leaves nothing behind, and c.txt was never
  // begun. Both look-alike temporaries survive, so the clean-up goes by what this run made and not
  // by a name pattern.
  EXPECT_EQ(NamesIn(dir_), (std::set<std::wstring>{L"a.txt", L"a.zip", L"big", L"c.txt", L"big.zip.qb-tmp-424242",
                                                  L"x.qb-tmp-1"}));
  EXPECT_EQ(EntriesOf(At(L"a.zip")), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(messages, "[Quorbit Zip] 멈췄습니다 — 그때까지 1개를 압축했습니다.\n(만들다 만 임시 파일은 지웠습니다)\n");
}

TEST_F(CompressJobsTest, RunStopsAtTheFailingJobAndNeitherTestsNorDeletes) {
  WriteFileOf(dir_ / L"x.txt", "x");
  WriteFileOf(dir_ / L"D" / L"in.txt", "in a folder");
  WriteFileOf(dir_ / L"y.txt", "y");
  CompressRequest request;
  request.inputs = {At(L"x.txt"), At(L"D"), At(L"y.txt")};
  request.format = L"gz";  // one file per archive: the folder fails
  // Testing and deleting are both asked for, so that their absence afterwards is due to the
  // failure.
  request.onePerItem = request.testAfter = request.deleteOriginals = true;
  qbzip::CompressOutcome outcome;
  const std::string messages = MessagesOf([&] { outcome = qbzip::RunCompressJob(request, nullptr); });
  EXPECT_EQ(outcome.exitCode, 1);
  // x.gz was complete before the folder failed and is kept, but y.txt got no archive. Even x.txt
  // stays, although its own archive succeeded: one failure holds back all deleting.
  EXPECT_EQ(NamesIn(dir_), (std::set<std::wstring>{L"x.txt", L"x.gz", L"D", L"y.txt"}));
  EXPECT_EQ(messages.rfind("[Quorbit Zip] 압축 실패: ", 0), 0u) << messages;
  EXPECT_NE(messages.find("gz"), std::string::npos) << messages;

  // The same request without inputs is refused with its own message, and the outcome still has to
  // be 1.
  request.inputs.clear();
  EXPECT_EQ(MessagesOf([&] { outcome = qbzip::RunCompressJob(request, nullptr); }),
            "[Quorbit Zip] 압축할 파일을 하나 이상 추가하세요.\n");
  EXPECT_EQ(outcome.exitCode, 1);
}

TEST_F(CompressJobsTest, AnEngineThatDiesPartWayDeletesNoOriginals) {
  // Under Wine a killed engine exits 0; a crash gives 0xC0000005. Neither
  // wrote its done line: no archive exists, so the originals must stay.
  for (const DWORD exitCode : {DWORD{0}, DWORD{0xC0000005}, DWORD{1}}) {
    SCOPED_TRACE(exitCode);
    fs::remove_all(dir_);
    Paths inputs;
    // Twenty files of 2 MiB, 40 MiB in all, so that the engine is still at work when it is ended.
    for (int k = 0; k < 20; ++k) {
      const fs::path file = dir_ / L"in" / (L"part-" + std::to_wstring(k) + L".bin");
      WriteFileOf(file, RandomBytes(2u << 20));
      inputs.push_back(file.wstring());
    }
    CompressRequest request;
    request.inputs = inputs;
    request.outputPath = At(L"all.zip");
    request.deleteOriginals = true;
    int killed = 0;
    qbzip::CompressOutcome outcome;
    const std::string messages = MessagesOf([&] {
      WhileRunning(
          [&] {
            // Waits for the packing label, so that the engine is ended during the work and not
            // before it started.
            if (ProgressWindowShowing(L"", L"압축 중…") == nullptr) return false;
            killed = qbzip::testing::TerminateEngineChildren(exitCode);
            // Zero means there was no engine to end at that moment, and false asks for the step
            // again.
            return killed > 0;
          },
          [&] { outcome = qbzip::RunCompressJob(request, nullptr); });
    });
    // An assertion that ends the test, because the checks below mean nothing unless exactly one
    // engine was ended.
    ASSERT_EQ(killed, 1);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(messages.rfind("[Quorbit Zip] 압축 실패: ", 0), 0u) << messages;
    // file_size throws when the file is missing, so this proves both that the originals exist and
    // that they are whole.
    for (const std::wstring& input : inputs) EXPECT_EQ(fs::file_size(input), 2u << 20);
    EXPECT_EQ(NamesIn(dir_), std::set<std::wstring>{L"in"}) << "no archive, no temporary";
  }
}

TEST_F(CompressJobsTest, OriginalsGoOnlyAfterEveryTestPassedAndNeverWhenProbing) {
  for (const bool probing : {false, true}) {
    SCOPED_TRACE(probing ? "probing" : "not probing");
    fs::remove_all(dir_);
    // One input is a file and the other a folder, because deleting treats them differently: the
    // file goes, the folder's contents stay.
    WriteFileOf(dir_ / L"in" / L"a.txt", "alpha");
    WriteFileOf(dir_ / L"in" / L"Folder" / L"b.txt", "beta");
    CompressRequest request;
    request.inputs = {At(L"in\\a.txt"), At(L"in\\Folder")};
    request.outputPath = At(L"locked.zip");
    request.password = request.passwordConfirm = L"p w";
    request.zipEncryption = L"aes256";
    request.testAfter = request.deleteOriginals = true;
    qbzip::ProbeMode = probing;
    qbzip::CompressOutcome outcome;
    EXPECT_EQ(MessagesOf([&] { outcome = qbzip::RunCompressJob(request, nullptr); }), "");
    EXPECT_EQ(outcome.exitCode, 0);
    // The outcome hands back the one archive that was made together with its password, so a caller
    // can open it.
    EXPECT_EQ(outcome.singleArchive, At(L"locked.zip"));
    EXPECT_EQ(outcome.singlePassword, L"p w");
    // Compared with the flag itself: without probing the original must be gone, with probing it
    // must still be there.
    EXPECT_EQ(fs::exists(dir_ / L"in" / L"a.txt"), probing);
    EXPECT_TRUE(fs::exists(dir_ / L"in" / L"Folder" / L"b.txt"));  // a folder stays
    EXPECT_TRUE(EngineTestPasses(At(L"locked.zip"), L"p w"));
    // A pass with the right password alone would also fit an unencrypted archive; the failure with
    // a wrong one shows that it is locked.
    EXPECT_FALSE(EngineTestPasses(At(L"locked.zip"), L"wrong"));
  }
}

TEST_F(CompressJobsTest, CancelDuringTheFirstTestRunSkipsTheRestSilently) {
  WriteFileOf(dir_ / L"a.txt", "alpha");
  WriteFileOf(dir_ / L"b.txt", "beta");
  CompressRequest request;
  request.inputs = {At(L"a.txt"), At(L"b.txt")};
  // One archive per input gives two test runs, so there is something left to skip when the first
  // is cancelled.
  request.onePerItem = request.testAfter = request.deleteOriginals = true;
  qbzip::CompressOutcome outcome;
  std::wstring cancelledTitle;
  const std::string messages = MessagesOf([&] {
    WhileRunning(
        [&] {
          HWND progress = ProgressWindowShowing(L"Quorbit Zip — 테스트 중 → ", L"");
          // Taken before the click, since the cancel may close the window and its title with it.
          if (progress != nullptr) cancelledTitle = TextOf(progress);
          return ClickCancelOf(progress);
        },
        [&] { outcome = qbzip::RunCompressJob(request, nullptr); });
  });
  EXPECT_EQ(cancelledTitle, L"Quorbit Zip — 테스트 중 → a.zip");
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(messages, "");
  // Both archives exist although the first test was cancelled, so testing starts only after all
  // the packing. They are kept, and the originals stay because the tests did not all pass.
  EXPECT_EQ(NamesIn(dir_), (std::set<std::wstring>{L"a.txt", L"b.txt", L"a.zip", L"b.zip"}));
}

TEST_F(CompressJobsTest, ASecondSplitOfTheSameSourceGoesToTheNextFreeName) {
  // 3 MiB is 3145728 bytes. At level 0 the data is stored as it is, so it alone fills three pieces
  // of 1048576 bytes and the ZIP headers spill into a small fourth one.
  WriteFileOf(dir_ / L"big.bin", RandomBytes(3u << 20));
  CompressRequest request;
  request.inputs = {At(L"big.bin")};
  request.outputPath = At(L"big.zip");
  request.level = 0;
  request.splitBytes = 1048576;
  request.testAfter = true;
  // The same request runs twice. The second run finds the pieces of big.zip and moves to "big
  // (2).zip" instead of replacing them.
  for (const wchar_t* expected : {L"big.zip", L"big (2).zip"}) {
    qbzip::CompressOutcome outcome;
    EXPECT_EQ(MessagesOf([&] { outcome = qbzip::RunCompressJob(request, nullptr); }), "") << expected;
    EXPECT_EQ(outcome.exitCode, 0) << expected;
    // The outcome names the archive without a piece number, although only numbered files exist.
    // The listing below accepts that name.
    EXPECT_EQ(outcome.singleArchive, At(expected));
    EXPECT_EQ(EntriesOf(At(expected)), std::vector<std::string>{"big.bin"}) << expected;
  }
  EXPECT_EQ(NamesIn(dir_), (std::set<std::wstring>{L"big.bin", L"big.zip.001", L"big.zip.002", L"big.zip.003",
                                                  L"big.zip.004", L"big (2).zip.001", L"big (2).zip.002",
                                                  L"big (2).zip.003", L"big (2).zip.004"}));
}

// Someone else's file under a piece name, made while a split run cuts (the
// engine's test seam holds the run before its second piece until that file
// exists): the engine never writes into it, and neither its clean-up nor the
// job's removes it, whether the engine stops at it or is ended from outside
// before it got there. The pieces the run made are all taken back.
TEST_F(CompressJobsTest, AForeignPieceMadeMidSplitIsNeitherWrittenNorRemoved) {
  constexpr std::uintmax_t kPiece = 16384;
  const std::string foreign = "someone else's file";
  // Selects how a run ends: by the engine itself at the foreign piece, by the progress window's
  // Cancel, or by ending the engine process.
  enum class End { kEngineStops, kCancel, kTerminate };
  const struct {
    const char* what;
    End end;
    DWORD exitCode;  // of kTerminate
    std::string message;
  } cases[] = {
      {"the engine comes to it", End::kEngineStops, 0,
       "[Quorbit Zip] 압축 실패: 분할: 같은 이름의 조각이 이미 있습니다("},
      {"cancelled before it came to it", End::kCancel, 0, ""},
      {"crashed before it came to it", End::kTerminate, 0xC0000005, "[Quorbit Zip] 압축 실패: "},
      {"killed before it came to it (exit code 0 under Wine)", End::kTerminate, 0, "[Quorbit Zip] 압축 실패: "},
  };
  // Clears the variable however the test is left, also by an exception. Otherwise every engine
  // started later from this process would inherit the plan.
  struct PlanGuard {
    ~PlanGuard() { SetEnvironmentVariableW(L"QB_ARC_TEST_FAIL", nullptr); }
  } planGuard;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    // 20 * 16384 bytes stored at level 0, plus the ZIP headers, need 21 pieces, so number 15 lies
    // well inside the range the run will want.
    WriteFileOf(dir_ / L"big.bin", RandomBytes(20 * kPiece));
    const fs::path taken = dir_ / L"big.zip.015";
    // Ended from outside, the engine waits for good before its third piece
    // (its creations: the temporary, then the pieces).
    std::wstring plan = L"create:3:await=" + taken.wstring();
    // Creation 1 is the temporary, 2 the first piece, 3 the second and 4 the third. Nothing makes
    // the file "never", so pieces 1 and 2 exist but the third is not started before the engine is
    // ended.
    if (c.end != End::kEngineStops) plan += L",create:4:await=" + (dir_ / L"never").wstring();
    // Set before the job starts, because a child process gets its copy of the environment when it
    // is created.
    SetEnvironmentVariableW(L"QB_ARC_TEST_FAIL", plan.c_str());

    CompressRequest request;
    request.inputs = {At(L"big.bin")};
    request.outputPath = At(L"big.zip");
    request.level = 0;
    request.splitBytes = kPiece;
    request.testAfter = request.deleteOriginals = true;
    qbzip::CompressOutcome outcome;
    // True from the start where the engine stops by itself, since no step is then queued to set
    // it.
    bool ended = c.end == End::kEngineStops;
    const std::string messages = MessagesOf([&] {
      // A held engine that nothing ends would wait for good.
      qbzip::testing::UiScript script([] { qbzip::testing::TerminateEngineChildren(1); });
      // Piece 1 exists only after the run found every piece name free.
      script.Then([&] {
        if (!fs::exists(dir_ / L"big.zip.001")) return false;
        // Takes the name of piece 15 after the run has checked it, and at the same time lets the
        // engine go on to its second piece.
        WriteFileOf(taken, foreign);
        return true;
      });
      if (c.end != End::kEngineStops)
        script.Then([&] {
          // Its bytes go in after the engine said it made it.
          std::error_code error;
          // With the error_code form a missing file gives the largest possible value instead of an
          // exception, so the step simply waits until piece 2 exists at full size.
          if (fs::file_size(dir_ / L"big.zip.002", error) != kPiece) return false;
          ended = c.end == End::kCancel ? ClickCancelOf(qbzip::testing::ThreadProgressWindow())
                                        : qbzip::testing::TerminateEngineChildren(c.exitCode) == 1;
          return ended;
        });
      outcome = qbzip::RunCompressJob(request, nullptr);
      // Checked while the script still exists. It shows that each queued step was carried out, not
      // just that the job came back.
      EXPECT_TRUE(script.Finished());
    });
    EXPECT_TRUE(ended);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(messages.substr(0, c.message.size()), c.message) << messages;
    // An empty expected text is the beginning of any message, so the cancelled case needs this
    // separate check for silence.
    if (c.message.empty()) {
      EXPECT_EQ(messages, "");
    }
    // big.bin is still there although deleting was asked for. Pieces 1 and 2 and the temporary are
    // gone, and the foreign piece is the one extra file.
    EXPECT_EQ(NamesIn(dir_), (std::set<std::wstring>{L"big.bin", L"big.zip.015"}));
    EXPECT_EQ(qbzip::testing::ReadText(taken.wstring()), foreign);
  }
}

// Adding through the new-archive dialog's request: the engine reads the old
// entries and writes every entry with the one password of the run.
TEST_F(CompressJobsTest, AddingWithATypedPasswordUsesTheArchivesOneOrLocksEveryEntry) {
  WriteFileOf(dir_ / L"old.txt", "old");
  WriteFileOf(dir_ / L"new.txt", "new");
  // One request makes both archives: first without a password, then with the name and the password
  // fields changed.
  CompressRequest make;
  make.inputs = {At(L"old.txt")};
  make.outputPath = At(L"plain.zip");
  ASSERT_EQ(qbzip::RunCompressJob(make, nullptr).exitCode, 0);
  make.outputPath = At(L"locked.zip");
  make.password = make.passwordConfirm = L"pw";
  make.zipEncryption = L"aes256";
  ASSERT_EQ(qbzip::RunCompressJob(make, nullptr).exitCode, 0);

  // The cases share the two archives, so their order counts: both refusals on locked.zip come
  // before the case that adds to it.
  const struct {
    const char* what;
    const wchar_t* archive;
    const wchar_t* known;
    const wchar_t* typed;
    std::string message;        // empty: added
    const wchar_t* opensWith;   // the password every entry then opens with
  } cases[] = {
      {"another than the known one", L"locked.zip", L"pw", L"other",
       "[Quorbit Zip] 입력한 암호가 이 압축 파일의 암호와 다릅니다.\n", L"pw"},
      {"a wrong one, none known", L"locked.zip", L"", L"other",
       "[Quorbit Zip] 압축 실패: 기존 항목을 풀지 못했습니다 — 암호를 확인하십시오: Incorrect passphrase\n", L"pw"},
      {"the right one, none known", L"locked.zip", L"", L"pw", "", L"pw"},
      {"one for a plain archive, asked and agreed", L"plain.zip", L"", L"pw2", "", L"pw2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path archive = dir_ / c.archive;
    // Read without a password even for the locked archive: the names in it can be listed, only the
    // contents are encrypted.
    const std::vector<std::string> entriesBefore = EntriesOf(archive.wstring());
    const auto stampBefore = fs::last_write_time(archive);
    CompressRequest request;
    request.createNew = false;
    request.inputs = {At(L"new.txt")};
    request.appendTarget = archive.wstring();
    request.appendPassword = c.known;
    // Both fields are set alike, so a refusal has to come from the archive's own password and not
    // from a mismatch between the two.
    request.password = request.passwordConfirm = c.typed;
    qbzip::CompressOutcome outcome;
    EXPECT_EQ(MessagesOf([&] { outcome = qbzip::RunCompressJob(request, nullptr); }), c.message);
    EXPECT_EQ(outcome.exitCode, c.message.empty() ? 0 : 1);
    if (c.message.empty()) {
      // The added entry is listed ahead of the old one. The listing is read with the password that
      // the archive now has to open with.
      EXPECT_EQ(EntriesOf(archive.wstring(), c.opensWith), (std::vector<std::string>{"new.txt", "old.txt"}));
      EXPECT_TRUE(EngineTestPasses(archive.wstring(), c.opensWith));
      // plain.zip opened without a password before its case ran, so this failure shows that adding
      // has locked it.
      EXPECT_FALSE(EngineTestPasses(archive.wstring(), L""));
      EXPECT_FALSE(EngineTestPasses(archive.wstring(), L"wrong"));
    } else {
      EXPECT_EQ(EntriesOf(archive.wstring()), entriesBefore);
      // With the unchanged listing above, an equal time stamp shows that a refused adding did not
      // rewrite the archive.
      EXPECT_EQ(fs::last_write_time(archive), stampBefore);
      EXPECT_TRUE(EngineTestPasses(archive.wstring(), c.opensWith));
    }
    EXPECT_EQ(NamesIn(dir_), (std::set<std::wstring>{L"old.txt", L"new.txt", L"plain.zip", L"locked.zip"}));
  }
  // Kept for the outside tools, which check that every entry is locked.
  if (const char* keep = std::getenv("QB_COMPRESS_TOOLS_DIR"))
    fs::copy_file(dir_ / L"plain.zip", fs::path(qbzip::FromUtf8(keep)) / L"added-to-plain-pw2.zip",
                  fs::copy_options::overwrite_existing);
}

// The main window's part: a frame with a status bar.
struct PretendMainWindow {
  // Members are initialised in the order they are declared, so this registers the status bar's
  // class before `status` is created.
  bool controls = [] {
    INITCOMMONCONTROLSEX classes{sizeof classes, ICC_BAR_CLASSES};
    return InitCommonControlsEx(&classes) != FALSE;
  }();
  // Owns the whole window tree. Destroying the frame destroys its child as well, which is why
  // `status` can be a plain handle.
  qbzip::UniqueWindow frame{CreateWindowExW(0, L"STATIC", L"main", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                                            nullptr, GetModuleHandleW(nullptr), nullptr)};
  // A child window needs its parent first, so this has to stay below `frame`.
  HWND status = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, frame.get(), nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  std::wstring StatusText() const { return TextOf(status); }
  // The main window's record as AddFilesToArchive reads it, refilled per call.
  const qbzip::MainWindowState& State(const std::wstring& archive, const std::wstring& folder,
                                      const std::wstring& password) {
    // All five fields are set on each call, so no path or password from an earlier call carries
    // over. The result refers to the one record below and changes with the next call.
    state.window = frame.get();
    state.status = status;
    state.archivePath = archive;
    state.currentFolder = folder;
    state.password = password;
    return state;
  }
  qbzip::MainWindowState state;
};

TEST_F(CompressJobsTest, AddingGoesIntoTheShownFolderWithTheArchivesPassword) {
  WriteFileOf(dir_ / L"a.txt", "alpha");
  WriteFileOf(dir_ / L"new" / L"n.txt", "added");
  CompressRequest request;
  request.inputs = {At(L"a.txt")};
  request.outputPath = At(L"aes.zip");
  request.password = request.passwordConfirm = L"pw";
  request.zipEncryption = L"aes256";
  ASSERT_EQ(qbzip::RunCompressJob(request, nullptr).exitCode, 0);

  PretendMainWindow main;
  bool added = false;
  // The shown folder becomes the prefix of the new entry: n.txt arrives as docs/img/n.txt. The
  // password is known here, so there is no question and no message.
  EXPECT_EQ(MessagesOf([&] { added = qbzip::AddFilesToArchive(main.State(At(L"aes.zip"), L"docs/img", L"pw"),
                                                               {At(L"new\\n.txt")}); }),
            "");
  EXPECT_TRUE(added);
  EXPECT_EQ(EntriesOf(At(L"aes.zip"), L"pw"), (std::vector<std::string>{"docs/img/n.txt", "a.txt"}));
  EXPECT_TRUE(EngineTestPasses(At(L"aes.zip"), L"pw"));
  EXPECT_FALSE(EngineTestPasses(At(L"aes.zip"), L"wrong"));

  // Without the password known, the job asks once and runs once more.
  std::wstring asked;
  WriteFileOf(dir_ / L"new" / L"m.txt", "asked for");
  WhileRunning(
      [&] {
        HWND prompt = qbzip::testing::FindOwnWindow(L"QBZipPwDlg");
        if (prompt == nullptr) return false;
        // The title is taken before OK is sent, because the prompt may be gone afterwards.
        asked = TextOf(prompt);
        // Fills the prompt's first edit box. The step then counts as done, so a second prompt
        // would get no answer from it.
        SetWindowTextW(FindWindowExW(prompt, nullptr, L"Edit", nullptr), L"pw");
        SendMessageW(prompt, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return true;
      },
      [&] { added = qbzip::AddFilesToArchive(main.State(At(L"aes.zip"), L"", L""), {At(L"new\\m.txt")}); });
  EXPECT_EQ(asked, L"Quorbit Zip — 비밀번호 필요");
  EXPECT_TRUE(added);
  // a.txt, docs/img/n.txt and now m.txt. The last adding kept the two earlier entries.
  EXPECT_EQ(EntriesOf(At(L"aes.zip"), L"pw").size(), 3u);
  EXPECT_TRUE(EngineTestPasses(At(L"aes.zip"), L"pw"));

  // Kept for the outside tools (7zz with its password), when asked for.
  if (const char* keep = std::getenv("QB_COMPRESS_TOOLS_DIR"))
    fs::copy_file(dir_ / L"aes.zip", fs::path(qbzip::FromUtf8(keep)) / L"added-aes256-pw.zip",
                  fs::copy_options::overwrite_existing);
}

TEST_F(CompressJobsTest, AddingCancelledOrRefusedLeavesTheArchiveAsItWas) {
  WriteFileOf(dir_ / L"a.txt", "alpha");
  // 8 MiB of random bytes keep the adding busy long enough for its progress window to be found and
  // cancelled.
  WriteFileOf(dir_ / L"b.txt", RandomBytes(8u << 20));
  CompressRequest request;
  request.inputs = {At(L"a.txt")};
  request.outputPath = At(L"plain.zip");
  ASSERT_EQ(qbzip::RunCompressJob(request, nullptr).exitCode, 0);
  // The time stamp and the size are taken before the cancelled adding, to show afterwards that the
  // archive was not touched.
  const auto before = fs::last_write_time(dir_ / L"plain.zip");
  const auto sizeBefore = fs::file_size(dir_ / L"plain.zip");

  PretendMainWindow main;
  // Starts as true, so the false expected below has to come from the call itself.
  bool added = true;
  WhileRunning([] { return ClickCancelOf(ProgressWindowShowing(L"Quorbit Zip — 파일 추가", L"")); },
               [&] { added = qbzip::AddFilesToArchive(main.State(At(L"plain.zip"), L"", L""), {At(L"b.txt")}); });
  EXPECT_FALSE(added);
  // A cancelled adding reports in the status bar of the main window, not as a message.
  EXPECT_EQ(main.StatusText(), L"추가를 취소했습니다(원본은 그대로입니다).");
  // Neither a temporary nor a second archive is left beside the original.
  EXPECT_EQ(NamesIn(dir_), (std::set<std::wstring>{L"a.txt", L"b.txt", L"plain.zip"}));
  EXPECT_EQ(fs::last_write_time(dir_ / L"plain.zip"), before);
  EXPECT_EQ(fs::file_size(dir_ / L"plain.zip"), sizeBefore);

  // The content is no archive at all, yet the message is about the format, so the refusal goes by
  // the file's name.
  WriteFileOf(dir_ / L"old.tgz", "not read");
  EXPECT_EQ(MessagesOf([&] { added = qbzip::AddFilesToArchive(main.State(At(L"old.tgz"), L"", L""), {At(L"a.txt")}); }),
            "[Quorbit Zip] 이 형식에는 파일 추가가 지원되지 않습니다(zip·7z·tar·tar.zst).\n");
  EXPECT_FALSE(added);
  // With no archive open the call gives false without a message.
  EXPECT_EQ(MessagesOf([&] { added = qbzip::AddFilesToArchive(main.State(L"", L"", L""), {At(L"a.txt")}); }), "");
  EXPECT_FALSE(added);
  // An empty list of files also counts as nothing added, even though the archive itself could take
  // more.
  EXPECT_FALSE(qbzip::AddFilesToArchive(main.State(At(L"plain.zip"), L"", L""), {}));
}

}  // namespace
