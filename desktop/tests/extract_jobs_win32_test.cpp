// The extract jobs end to end under Wine: the real engine (bin\quorbit-arc.exe
// beside this test) on archives made by zip, 7zz and bsdtar, with the
// conflict question, the password prompt and the progress window driven
// from inside their loops, and messages taken from standard error.
#include "desktop/jobs/extract_operations.h"
#include "desktop/jobs/extract_verbs.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "desktop/integration/integration_services.h"
#include "desktop/jobs/operations_table.h"
#include "desktop/jobs/process_mode.h"
#include "desktop/jobs/progress_window.h"
#include "desktop/jobs/utf8.h"
#include "desktop/tests/win32_test_support.h"
#include "desktop/tests/window_commands_support.h"
#include "engine/readers/tests/fixture_writer.h"

namespace qbzip {
namespace {

using testing::BoxWatchdog;
using testing::CapturedStderr;
using testing::CountMatching;
using testing::FilesBelow;
using testing::FindOwnWindow;
using testing::IsDirectory;
using testing::IsFile;
using testing::PrivateUserKey;
using testing::ReadText;
using testing::TempFolder;
using testing::UiScript;
using testing::WriteText;

const wchar_t kConflictTitle[] = L"Quorbit Zip — 중복 확인";

std::wstring Fixture(const wchar_t* name) {
  return testing::WinePathFromEnvironment("QB_EXTRACT_FIXTURES") + L"\\" + name;
}

// A copy of a fixture in `folder`, where the jobs may put things beside it.
std::wstring CopyFixture(const TempFolder& folder, const wchar_t* name) {
  const std::wstring copy = folder / name;
  EXPECT_TRUE(CopyFileW(Fixture(name).c_str(), copy.c_str(), FALSE)) << "fixture missing";
  return copy;
}

class ExtractJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    NoUiMode = true;
    SetFolderOpener([this](const std::wstring& folder) { opened.push_back(folder); });
  }
  void TearDown() override { SetFolderOpener({}); }

  TempFolder root;
  PrivateUserKey settings;
  CapturedStderr messages;
  std::vector<std::wstring> opened;
};

// Answers the next conflict question.
UiScript::Step AnswerConflictStep(int radio, bool applyToAll, std::vector<std::wstring>* names = nullptr) {
  return [=] {
    HWND dialog = FindOwnWindow(L"#32770", kConflictTitle);
    if (dialog == nullptr) return false;
    if (names != nullptr) names->push_back(testing::AllChildText(dialog));
    if (radio != 0) testing::ClickTaskDialogRadio(dialog, radio);
    if (applyToAll) SendMessageW(dialog, TDM_CLICK_VERIFICATION, TRUE, FALSE);
    PostMessageW(dialog, TDM_CLICK_BUTTON, IDOK, 0);
    return true;
  };
}

// Types a password into the prompt; counts the prompts seen.
UiScript::Step PasswordStep(const wchar_t* password, int* prompts) {
  return [=] {
    HWND prompt = FindOwnWindow(L"QBZipPwDlg");
    if (prompt == nullptr) return false;
    ++*prompts;
    SetWindowTextW(FindWindowExW(prompt, nullptr, L"Edit", nullptr), password);
    PostMessageW(prompt, WM_COMMAND, IDOK, 0);
    return true;
  };
}

// Answers the password prompt whenever it shows: the first one with
// `answer` (null: Cancel), every later one with Cancel; counts the prompts.
void AnswerPasswordPrompts(UiScript& script, int* prompts, const wchar_t* answer) {
  script.Watch([=] {
    HWND prompt = FindOwnWindow(L"QBZipPwDlg");
    if (prompt == nullptr) return;
    ++*prompts;
    if (answer != nullptr) SetWindowTextW(FindWindowExW(prompt, nullptr, L"Edit", nullptr), answer);
    SendMessageW(prompt, WM_COMMAND, answer != nullptr && *prompts == 1 ? IDOK : IDCANCEL, 0);
  });
}

TEST_F(ExtractJobs, ArchivesOfTheRealToolsExtractHereIntoTheirFolder) {
  const struct {
    const wchar_t* archive;
    std::vector<std::pair<const wchar_t*, const char*>> files;
  } cases[] = {
      {L"photos.zip", {{L"photos\\a.txt", "photo a\n"}, {L"photos\\b\\c.txt", "photo c\n"}}},
      {L"two.7z", {{L"x.txt", "x\n"}, {L"y\\z.txt", "z\n"}}},
      {L"tree.tar", {{L"docs\\a.txt", "doc a\n"}, {L"docs\\b.txt", "doc b\n"}, {L"readme.txt", "read me\n"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.archive)));
    TempFolder folder;
    const std::wstring archive = CopyFixture(folder, c.archive);
    EXPECT_EQ(ExtractHere(archive, L""), 0);
    for (const auto& [name, content] : c.files) EXPECT_EQ(ReadText(folder / name), content);
    EXPECT_EQ(messages.Take(), "");
  }
  EXPECT_TRUE(opened.empty());  // setExReveal is off
}

TEST_F(ExtractJobs, ToArchiveFolderDropsTheOneTopFolderAndSmartKeepsIt) {
  const std::wstring photos = CopyFixture(root, L"photos.zip");
  const std::wstring two = CopyFixture(root, L"two.7z");
  EXPECT_EQ(ExtractToCallback(photos), 0);
  EXPECT_EQ(ReadText(root / L"photos\\a.txt"), "photo a\n");
  EXPECT_EQ(ReadText(root / L"photos\\b\\c.txt"), "photo c\n");
  EXPECT_EQ(ExtractToCallback(photos), 0);  // the name is taken now
  EXPECT_EQ(ReadText(root / L"photos (2)\\a.txt"), "photo a\n");
  EXPECT_EQ(ExtractToCallback(two), 0);
  EXPECT_EQ(ReadText(root / L"two\\y\\z.txt"), "z\n");

  TempFolder smart;
  const std::wstring smartPhotos = CopyFixture(smart, L"photos.zip");
  const std::wstring smartTwo = CopyFixture(smart, L"two.7z");
  EXPECT_EQ(ExtractSmartCallback(smartPhotos), 0);
  EXPECT_EQ(ReadText(smart / L"photos\\b\\c.txt"), "photo c\n");
  EXPECT_FALSE(IsDirectory(smart / L"photos\\photos"));
  EXPECT_EQ(ExtractSmartCallback(smartTwo), 0);
  EXPECT_EQ(ReadText(smart / L"two\\x.txt"), "x\n");
  EXPECT_EQ(messages.Take(), "");
}

TEST_F(ExtractJobs, AesZipUnderAMixedPlanAsksThePasswordOnceForBothRuns) {
  NoUiMode = false;  // questions are asked only with a UI
  BoxWatchdog boxes;
  const std::wstring archive = CopyFixture(root, L"aes.zip");
  WriteText(root / L"a.txt", "mine a");
  WriteText(root / L"b.txt", "mine b");
  int prompts = 0;
  std::vector<std::wstring> asked;
  UiScript script;
  script.Then(AnswerConflictStep(0, false, &asked))  // a.txt: overwrite
      .Then(AnswerConflictStep(1002, false, &asked))  // b.txt: skip
      .Then(PasswordStep(L"secret", &prompts))
      .Watch([&] {
        if (FindOwnWindow(L"QBZipPwDlg") != nullptr && script.Finished()) {
          ++prompts;  // a second question: refuse it
          PostMessageW(FindOwnWindow(L"QBZipPwDlg"), WM_COMMAND, IDCANCEL, 0);
        }
      });
  EXPECT_EQ(ExtractHere(archive, L""), 0);
  EXPECT_TRUE(script.Finished());
  EXPECT_EQ(prompts, 1);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_NE(asked[0].find(L"a.txt\n기존: 6 B"), std::wstring::npos) << asked[0];
  EXPECT_NE(asked[0].find(L"모든 파일에 적용 (2개)"), std::wstring::npos);
  EXPECT_EQ(ReadText(root / L"a.txt"), "secret a\n");
  EXPECT_EQ(ReadText(root / L"b.txt"), "mine b");
  EXPECT_EQ(ReadText(root / L"c.txt"), "secret c\n");
  EXPECT_FALSE(IsFile(root / L"b (2).txt"));
  EXPECT_EQ(boxes.All(), L"");
}

// "Overwrite, apply to all" for the user's files makes one run with
// --overwrite. The user's readme.txt is one name with both Readme.txt and
// README.TXT here: the first replaces it, as answered, and the second, a
// file of this very run by then, is kept beside it under a free name.
TEST_F(ExtractJobs, OverwriteAppliedToAllKeepsEveryTwinOfTheArchive) {
  NoUiMode = false;  // questions are asked only with a UI
  BoxWatchdog boxes;
  const std::wstring archive = CopyFixture(root, L"twins.zip");
  WriteText(root / L"mine.txt", "the user's own\n");
  WriteText(root / L"readme.txt", "the user's readme\n");
  std::vector<std::wstring> asked;
  UiScript script;
  script.Then(AnswerConflictStep(1001, true, &asked));
  EXPECT_EQ(ExtractHere(archive, L""), 0);
  EXPECT_TRUE(script.Finished());
  EXPECT_EQ(asked.size(), 1u);
  std::map<std::wstring, std::string> files = FilesBelow(root.Path());
  files.erase(L"twins.zip");
  const std::map<std::wstring, std::string> expected = {
      {L"mine.txt", "mine from the archive\n"}, {L"Readme.txt", "mixed case\n"},
      {L"README (2).TXT", "upper case\n"},      {L"notes.txt_", "underscore\n"},
      {L"notes (2).txt_", "trailing dot\n"},
  };
  EXPECT_EQ(files, expected);
  EXPECT_EQ(boxes.All(), L"");
}

// An AES ZIP lists without its password; its one run asks once and runs
// again, and a wrong or refused answer is not asked about again.
TEST_F(ExtractJobs, SingleRunAsksThePasswordOnceAndRunsAgain) {
  const struct {
    const wchar_t* answer;  // null: the prompt is cancelled
    std::int32_t code;
    const char* message;  // the start of what is reported
  } cases[] = {
      {L"secret", 0, ""},
      {L"nope", 1, "[Quorbit Zip] 풀기 실패: "},
      {nullptr, 1, ""},
  };
  NoUiMode = false;  // questions are asked only with a UI
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer != nullptr ? "answered" : "cancelled");
    BoxWatchdog boxes;
    TempFolder folder;
    const std::wstring archive = CopyFixture(folder, L"aes.zip");
    int prompts = 0;
    UiScript script;
    AnswerPasswordPrompts(script, &prompts, c.answer);
    EXPECT_EQ(ExtractToCallback(archive), c.code);
    EXPECT_EQ(prompts, 1);
    const std::string reported = ToUtf8(boxes.All());
    EXPECT_EQ(reported.substr(0, std::strlen(c.message)), c.message) << reported;
    if (c.code == 0) EXPECT_EQ(ReadText(folder / L"aes\\b.txt"), "secret b\n");
  }
}

TEST_F(ExtractJobs, ThousandsOfEntriesWithOneSkippedCollisionRunInPartsAndKeepTheArchive) {
  settings.SetString(L"setExConflict", L"skip");
  const std::wstring archive = CopyFixture(root, L"many.zip");
  WriteText(root / L"m\\entry-number-0005-of-many.txt", "mine");
  EXPECT_EQ(ExtractHere(archive, L""), 0);
  EXPECT_EQ(ReadText(root / L"m\\entry-number-0005-of-many.txt"), "mine");
  EXPECT_EQ(ReadText(root / L"m\\entry-number-0000-of-many.txt"), "0000\n");
  EXPECT_EQ(ReadText(root / L"m\\entry-number-2999-of-many.txt"), "2999\n");
  EXPECT_EQ(CountMatching(root / L"m", L"*.txt"), 3000);
  EXPECT_EQ(messages.Take(), "");
}

// Picks a destination in the dialog and the options, then 풀기.
UiScript::Step ChooseInDialog(std::wstring folder, bool makeFolder, bool deleteArchive, bool openFolder) {
  return [=] {
    HWND dialog = FindOwnWindow(L"QBZipExDlg");
    if (dialog == nullptr) return false;
    SetWindowTextW(GetDlgItem(dialog, 2101), folder.c_str());
    SendMessageW(GetDlgItem(dialog, 2103), BM_SETCHECK, makeFolder ? BST_CHECKED : BST_UNCHECKED, 0);
    SendMessageW(GetDlgItem(dialog, 2104), BM_SETCHECK, deleteArchive ? BST_CHECKED : BST_UNCHECKED, 0);
    SendMessageW(GetDlgItem(dialog, 2105), BM_SETCHECK, openFolder ? BST_CHECKED : BST_UNCHECKED, 0);
    PostMessageW(dialog, WM_COMMAND, 2109, 0);
    return true;
  };
}

TEST_F(ExtractJobs, TheArchiveIsDeletedOnlyAfterAFullExtraction) {
  settings.SetString(L"setExConflict", L"skip");
  const std::wstring archive = CopyFixture(root, L"tree.tar");
  TempFolder dest;
  WriteText(dest / L"readme.txt", "mine");
  {
    UiScript script;
    script.Then(ChooseInDialog(dest.Path(), false, true, true));
    EXPECT_EQ(ExtractSelected(archive, L"", {}, 0, nullptr), 0);
  }
  EXPECT_TRUE(IsFile(archive)) << "kept: it holds the only copy of the skipped readme";
  EXPECT_EQ(ReadText(dest / L"readme.txt"), "mine");
  EXPECT_EQ(ReadText(dest / L"docs\\a.txt"), "doc a\n");
  EXPECT_EQ(opened, std::vector<std::wstring>{dest.Path()});

  {
    UiScript script;  // only a selection: the rest is still only in the archive
    script.Then(ChooseInDialog(dest.Path(), true, true, false));
    EXPECT_EQ(ExtractSelected(archive, L"", {L"docs/a.txt"}, 1, nullptr), 0);
  }
  EXPECT_TRUE(IsFile(archive));
  EXPECT_EQ(ReadText(dest / L"tree\\a.txt"), "doc a\n");  // the root "docs" dropped in the new folder

  {
    UiScript script;
    script.Then(ChooseInDialog(dest.Path(), true, true, false));
    EXPECT_EQ(ExtractSelected(archive, L"", {}, 0, nullptr), 0);
  }
  EXPECT_FALSE(IsFile(archive));
  EXPECT_EQ(ReadText(dest / L"tree (2)\\readme.txt"), "read me\n");
  EXPECT_EQ(messages.Take(), "");
}

// A password met only by a later part of a run in parts: the parts that
// succeeded are not run again (they would write numbered copies of all
// they wrote), only the rest is, with the password.
TEST_F(ExtractJobs, PasswordAskedInALaterPartRunsOnlyWhatIsLeft) {
  NoUiMode = false;  // questions are asked only with a UI
  BoxWatchdog boxes;
  settings.SetString(L"setExConflict", L"skip");  // one collision: the rest goes as --only names
  const std::wstring archive = CopyFixture(root, L"many-locked.zip");
  WriteText(root / L"m\\entry-number-0005-of-many.txt", "mine");
  int prompts = 0;
  UiScript script;
  // The prompt comes only after the parts before it have run: watched for,
  // however long they take. A second question is refused.
  AnswerPasswordPrompts(script, &prompts, L"secret");
  EXPECT_EQ(ExtractHere(archive, L""), 0);
  EXPECT_EQ(prompts, 1);
  EXPECT_EQ(CountMatching(root / L"m", L"* (2).txt"), 0) << "a part extracted twice";
  EXPECT_EQ(CountMatching(root / L"m", L"*.txt"), 3010);
  EXPECT_EQ(ReadText(root / L"m\\entry-number-0005-of-many.txt"), "mine");
  EXPECT_EQ(ReadText(root / L"m\\entry-number-0000-of-many.txt"), "0000\n");
  EXPECT_EQ(ReadText(root / L"m\\locked-9.txt"), "locked 9\n");
  EXPECT_EQ(boxes.All(), L"");
}

// With --no-ui nobody can answer: a question that would be asked ends the
// job with its reason on standard error, nothing overwritten or written.
TEST_F(ExtractJobs, WithoutAUiNothingIsAsked) {
  int questions = 0;
  UiScript script;
  script.Watch([&] {
    for (HWND asked : {FindOwnWindow(L"#32770", kConflictTitle), FindOwnWindow(L"QBZipPwDlg")}) {
      if (asked == nullptr) continue;
      ++questions;
      PostMessageW(asked, WM_CLOSE, 0, 0);
    }
  });

  const std::wstring photos = CopyFixture(root, L"photos.zip");
  WriteText(root / L"photos\\a.txt", "mine");
  EXPECT_EQ(ExtractHere(photos, L""), 1);
  EXPECT_EQ(messages.Take(),
            "[Quorbit Zip] 같은 이름의 파일이 이미 있는데 --no-ui 라서 물어볼 수 없어 아무것도 풀지 않았습니다: "
            "photos/a.txt\n");
  EXPECT_EQ(ReadText(root / L"photos\\a.txt"), "mine");
  EXPECT_FALSE(IsFile(root / L"photos\\b\\c.txt"));

  settings.SetString(L"setExConflict", L"overwrite");  // a stored answer is no question
  EXPECT_EQ(ExtractHere(photos, L""), 0);
  EXPECT_EQ(ReadText(root / L"photos\\a.txt"), "photo a\n");
  EXPECT_EQ(messages.Take(), "");

  // A password the extraction needs (the listing does not), and one the
  // listing needs.
  TempFolder folder;
  EXPECT_EQ(ExtractToCallback(CopyFixture(folder, L"aes.zip")), 1);
  EXPECT_EQ(messages.Take(), "[Quorbit Zip] 비밀번호가 필요한데 --no-ui 라서 물어볼 수 없습니다: aes.zip\n");
  EXPECT_FALSE(IsDirectory(folder / L"aes"));
  EXPECT_EQ(ExtractHere(CopyFixture(folder, L"hidden.7z"), L""), 1);
  EXPECT_EQ(messages.Take(),
            "[Quorbit Zip] 비밀번호가 필요한데 --no-ui 라서 물어볼 수 없습니다: hidden.7z\n"
            "[Quorbit Zip] 압축파일을 읽지 못했습니다.\n");
  EXPECT_EQ(FilesBelow(folder.Path()).size(), 2u) << "the two archives alone";
  EXPECT_EQ(questions, 0);
}

// The single-root rule: a root is dropped only when it is a folder and
// nothing else, and only when the engine takes it as --strip-root; other
// archives land whole in the folder named after them. No entry is ever
// left out while the job reports success.
TEST_F(ExtractJobs, SingleRootIsDroppedOnlyWhenNothingIsLost) {
  using Files = std::map<std::wstring, std::string>;
  const auto filesIn = [](const std::wstring& folder) {
    Files files = FilesBelow(folder);
    std::erase_if(files, [](const auto& file) { return file.first.back() == L'/'; });  // folders
    return files;
  };
  const struct {
    const wchar_t* archive;
    Files to;     // below the archive's folder, after --extract-to
    Files smart;  // below the archive's own folder, after --extract-smart
  } cases[] = {
      {L"rootfile.tar",  // the file "top" beside the folder: no root
       {{L"rootfile/top/a.txt", "a\n"}, {L"rootfile/top (2)", "top file\n"}},
       {{L"rootfile/top/a.txt", "a\n"}, {L"rootfile/top (2)", "top file\n"}}},
      {L"drive.tar",  // "C:" is refused as --strip-root: no root
       {{L"drive/C_/a.txt", "drive a\n"}}, {{L"drive/C_/a.txt", "drive a\n"}}},
      {L"stream.tar",  // "top:x" likewise
       {{L"stream/top_x/a.txt", "stream a\n"}, {L"stream/top_x/b.txt", "stream b\n"}},
       {{L"stream/top_x/a.txt", "stream a\n"}, {L"stream/top_x/b.txt", "stream b\n"}}},
      {L"device.tar",  // a device name is a root the engine takes (and renames when it writes it)
       {{L"device/a.txt", "device a\n"}}, {{L"con_/a.txt", "device a\n"}}},
      {L"photos.zip",
       {{L"photos/a.txt", "photo a\n"}, {L"photos/b/c.txt", "photo c\n"}},
       {{L"photos/a.txt", "photo a\n"}, {L"photos/b/c.txt", "photo c\n"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.archive));
    for (const bool smart : {false, true}) {
      TempFolder folder;
      const std::wstring archive = CopyFixture(folder, c.archive);
      EXPECT_EQ(smart ? ExtractSmartCallback(archive) : ExtractToCallback(archive), 0) << "smart " << smart;
      Files files = filesIn(folder.Path());
      files.erase(c.archive);
      EXPECT_EQ(files, smart ? c.smart : c.to) << "smart " << smart;
      EXPECT_EQ(messages.Take(), "");
    }
  }

  // The dialog's own folder with "delete the archive": everything extracted
  // before the archive goes.
  settings.SetString(L"setExConflict", L"skip");
  const std::wstring archive = CopyFixture(root, L"rootfile.tar");
  TempFolder dest;
  {
    UiScript script;
    script.Then(ChooseInDialog(dest.Path(), true, true, false));
    EXPECT_EQ(ExtractSelected(archive, L"", {}, 0, nullptr), 0);
  }
  EXPECT_EQ(filesIn(dest.Path()),
            (Files{{L"rootfile/top/a.txt", "a\n"}, {L"rootfile/top (2)", "top file\n"}}));
  EXPECT_FALSE(IsFile(archive));
  EXPECT_EQ(messages.Take(), "");
}

// Encrypted ALZ and EGG entries: the readers do not decode them, and no
// password would help. The engine's own words are shown, nothing is asked.
TEST_F(ExtractJobs, EncryptedAlzAndEggEntriesShowTheEnginesWordsAndAskNothing) {
  NoUiMode = false;  // a password prompt would come
  BoxWatchdog boxes;
  int prompts = 0;
  UiScript script;
  script.Watch([&] {
    if (HWND prompt = FindOwnWindow(L"QBZipPwDlg")) {
      ++prompts;
      PostMessageW(prompt, WM_COMMAND, IDCANCEL, 0);
    }
  });
  fixture::AlzItem alz("secret.txt", "locked\n", fixture::kAlzDeflate);
  alz.encrypted = true;
  fixture::EggItem egg("secret.txt", "locked\n", fixture::kEggDeflate);
  egg.encrypted = true;
  const struct {
    const wchar_t* name;
    std::string bytes;
    const wchar_t* lead;
  } cases[] = {
      {L"locked.alz", fixture::AlzArchive({alz}), L"alz: "},
      {L"locked.egg", fixture::EggArchive({egg}), L"egg: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.name));
    TempFolder folder;
    const std::wstring archive = folder / c.name;
    WriteText(archive, c.bytes);
    boxes.seen.clear();
    EXPECT_EQ(ExtractHere(archive, L""), 1);
    EXPECT_EQ(boxes.All(), std::wstring(L"[Quorbit Zip] 풀기 실패: ") + c.lead +
                               L"암호가 걸린 항목입니다(아직 지원하지 않습니다): secret.txt\n");
    EXPECT_FALSE(IsFile(folder / L"secret.txt"));
  }
  EXPECT_EQ(prompts, 0);
}

// The user's own files at the names of heavy.zip's 400 entries.
std::wstring HeavyPartName(int k) {
  wchar_t name[32];
  swprintf(name, 32, L"h\\part-%03d.bin", k);
  return name;
}
void WriteOwnHeavyParts(const TempFolder& dest) {
  for (int k = 0; k < 400; ++k) WriteText(dest / HeavyPartName(k), "mine " + std::to_string(k));
}
void ExpectOwnHeavyParts(const TempFolder& dest) {
  // Compared as a truth: a part the engine wrote is 96 KiB of random bytes.
  for (int k = 0; k < 400; ++k)
    ASSERT_TRUE(ReadText(dest / HeavyPartName(k)) == "mine " + std::to_string(k)) << "not the user's file: " << k;
}

TEST_F(ExtractJobs, CancelledOverwriteRunLeavesTheDestinationAsItWas) {
  settings.SetString(L"setExConflict", L"overwrite");
  const std::wstring archive = CopyFixture(root, L"heavy.zip");
  TempFolder dest;
  WriteOwnHeavyParts(dest);
  bool cancelled = false;
  UiScript script;
  script.Watch([&] {
    // Cancel once the engine has moved a file of ours aside.
    if (cancelled || CountMatching(dest / L"h", L"*.qb-bak-*") == 0) return;
    if (HWND progress = FindOwnWindow(L"QBZipProgress")) {
      PostMessageW(progress, WM_COMMAND, 2, 0);
      cancelled = true;
    }
  });
  EXPECT_EQ(ExtractEntriesTo(archive, L"", dest.Path(), {}), 1);
  ASSERT_TRUE(cancelled);
  ExpectOwnHeavyParts(dest);
  EXPECT_EQ(CountMatching(dest / L"h", L"*.qb-bak-*"), 0);
  EXPECT_EQ(messages.Take(), "");  // a cancel is silent
}

TEST_F(ExtractJobs, AnEngineThatDiesPartWayLosesNothing) {
  // Under Wine a killed engine exits 0; a crash gives 0xC0000005; another
  // program may end it with any code. None wrote its done line.
  settings.SetString(L"setExConflict", L"overwrite");
  for (const DWORD exitCode : {DWORD{0}, DWORD{0xC0000005}, DWORD{7}}) {
    SCOPED_TRACE(exitCode);
    const std::wstring archive = CopyFixture(root, L"heavy.zip");

    // Overwriting: the user's files come back from the engine's backups.
    TempFolder dest;
    WriteOwnHeavyParts(dest);
    int killed = 0;
    {
      UiScript script;
      script.Watch([&] {
        if (killed == 0 && CountMatching(dest / L"h", L"*.qb-bak-*") > 0)
          killed = testing::TerminateEngineChildren(exitCode);
      });
      EXPECT_EQ(ExtractEntriesTo(archive, L"", dest.Path(), {}), 1);
    }
    ASSERT_EQ(killed, 1);
    ExpectOwnHeavyParts(dest);
    EXPECT_EQ(CountMatching(dest / L"h", L"*.qb-bak-*"), 0);
    EXPECT_EQ(messages.Take().rfind("[Quorbit Zip] 풀기 실패: ", 0), 0u);

    // Deleting the archive afterwards: it stays, it holds what was not written.
    TempFolder into;
    killed = 0;
    {
      UiScript script;
      script.Then(ChooseInDialog(into.Path(), false, true, false));
      script.Watch([&] {
        if (killed == 0 && CountMatching(into / L"h", L"*.bin") > 0) killed = testing::TerminateEngineChildren(exitCode);
      });
      EXPECT_EQ(ExtractSelected(archive, L"", {}, 0, nullptr), 1);
    }
    ASSERT_EQ(killed, 1);
    EXPECT_TRUE(IsFile(archive)) << "deleted after a run that did not finish";
    EXPECT_EQ(messages.Take().rfind("[Quorbit Zip] 풀기 실패: ", 0), 0u);
    EXPECT_TRUE(DeleteFileW(archive.c_str()));
  }
}

// QB_ARC_TEST_FAIL for every engine the jobs start meanwhile: the engine
// stands still at the seam, awaiting a file that never comes, until the
// test ends it.
class EngineFaultPlan {
 public:
  explicit EngineFaultPlan(const std::string& plan) { SetEnvironmentVariableA("QB_ARC_TEST_FAIL", plan.c_str()); }
  ~EngineFaultPlan() { SetEnvironmentVariableA("QB_ARC_TEST_FAIL", nullptr); }
};

// Whether the engine has written at least `bytes` of the entry at `file`,
// under its name or the part name it writes it under first.
bool WrittenAtLeast(const std::wstring& file, DWORD bytes) {
  const std::wstring leaf = file.substr(file.find_last_of(L'\\') + 1);
  WIN32_FIND_DATAW found;
  UniqueFindHandle search(FindFirstFileW((file + L"*").c_str(), &found));
  if (!search) return false;
  do {
    const std::wstring name = found.cFileName;
    if ((name == leaf || name.rfind(leaf + L".qb-part-", 0) == 0) && found.nFileSizeLow >= bytes) return true;
  } while (FindNextFileW(search.get(), &found));
  return false;
}

TEST_F(ExtractJobs, AnEngineEndedAfterItsFourthEntryLeavesNothingOfItsRun) {
  // set.zip holds set/part00.bin .. part11.bin and loose.zip six parts
  // without a folder, 300,000 bytes each: the seventh write of the engine
  // is the first of the fourth entry, which it leaves cut short under its
  // real name. The jobs then see the engine end as a crash does (or, under
  // Wine, as a kill does: exit code 0), without its done line.
  struct Verb {
    const char* what;
    const wchar_t* fixture;
    const wchar_t* fourth;  // the fourth entry, where the job extracts it
    std::int32_t (*run)(const std::wstring& archive);
    bool dialog;  // the extract dialog comes first, answered with the archive's folder
  } verbs[] = {
      {"--extract-here", L"set.zip", L"set\\part03.bin",
       [](const std::wstring& archive) { return ExtractVerbDriver({archive}, ExtractHereCallback); }, false},
      {"--extract-smart, one top folder", L"set.zip", L"set\\part03.bin",
       [](const std::wstring& archive) { return ExtractVerbDriver({archive}, ExtractSmartCallback); }, false},
      {"--extract-smart, a folder of its own", L"loose.zip", L"loose\\part03.bin",
       [](const std::wstring& archive) { return ExtractVerbDriver({archive}, ExtractSmartCallback); }, false},
      {"--extract-dialog", L"set.zip", L"set\\part03.bin",
       [](const std::wstring& archive) { return ExtractDialogVerb({archive}); }, true},
  };
  for (const DWORD exitCode : {DWORD{0xC0000005}, DWORD{0}}) {
    for (const Verb& verb : verbs) {
      SCOPED_TRACE(std::string(verb.what) + " exit code " + std::to_string(exitCode));
      TempFolder folder;
      const std::wstring archive = CopyFixture(folder, verb.fixture);
      WriteText(folder / L"notes.txt", "the user's");
      const auto before = FilesBelow(folder.Path());
      int ended = 0;
      std::int32_t code = 0;
      {
        EngineFaultPlan hold("extract-write:7:await=" + ToUtf8(folder / L"never-made"));
        UiScript script([&] { testing::TerminateEngineChildren(exitCode); });
        if (verb.dialog) script.Then(ChooseInDialog(folder.Path(), false, true, false));
        const std::wstring fourth = folder / verb.fourth;
        // The engine holds at the seam once the fourth entry has its first
        // bytes (under its part name, "<name>.qb-part-<pid>-<n>").
        script.Then([&] {
          if (!WrittenAtLeast(fourth, 262144)) return false;
          ended = testing::TerminateEngineChildren(exitCode);
          return true;
        });
        code = verb.run(archive);
      }
      EXPECT_EQ(code, 1);
      EXPECT_EQ(ended, 1);
      EXPECT_EQ(FilesBelow(folder.Path()), before) << "the run left something";
      const std::string message = messages.Take();
      EXPECT_NE(message.find(exitCode == 0 ? "엔진이 작업을 끝내지 못하고 멈췄습니다."
                                           : "엔진이 예기치 않게 멈췄습니다(코드 0xC0000005)."),
                std::string::npos)
          << message;
    }
  }
}

// Whether the journal an engine keeps in `folder` holds `text`.
bool JournalHolds(const std::wstring& folder, const std::string& text) {
  WIN32_FIND_DATAW found;
  UniqueFindHandle search(FindFirstFileW((folder + L"\\.qb-undo-*").c_str(), &found));
  if (!search) return false;
  do {
    if (ReadText(folder + L"\\" + found.cFileName).find(text) != std::string::npos) return true;
  } while (FindNextFileW(search.get(), &found));
  return false;
}

TEST_F(ExtractJobs, AFileAnotherProgramPutAtAnOverwrittenNameIsKept) {
  // tree.tar holds docs/a.txt and docs/b.txt (in the order bsdtar read
  // them), then readme.txt. The job overwrites the user's docs/a.txt and
  // the engine is held as it makes its third file; meanwhile another
  // program puts its own docs/a.txt in place by a rename. Then the engine is
  // ended from outside, the user cancels, or the engine fails on its own
  // (its error line), which runs its own rollback. Each way the other
  // program's file stays, and the user's old one under its backup name,
  // which the job names (a cancel too, which is otherwise silent).
  settings.SetString(L"setExConflict", L"overwrite");
  enum class End { Killed, Cancelled, ErrorLine };
  for (const End end : {End::Killed, End::Cancelled, End::ErrorLine}) {
    SCOPED_TRACE(end == End::Killed ? "killed" : end == End::Cancelled ? "cancelled" : "an error line");
    TempFolder folder;
    const std::wstring archive = CopyFixture(folder, L"tree.tar");
    TempFolder dest;
    const std::wstring docs = dest / L"docs";
    WriteText(docs + L"\\a.txt", "the user's");
    const std::wstring go = folder / L"go";
    std::string plan = "create:3:await=" + ToUtf8(go);
    if (end == End::ErrorLine) plan += ",extract-write:3";
    bool swapped = false;
    {
      EngineFaultPlan hold(plan);
      UiScript script([&] { testing::TerminateEngineChildren(0xC0000005); });
      script.Then([&] {
        // Held: the third file's part is in the journal, so the engine is
        // done with docs/a.txt and holds no handle of it.
        if (CountMatching(docs, L"a.txt.qb-bak-*") != 1 || ReadText(docs + L"\\a.txt") != "doc a\n" ||
            !JournalHolds(dest.Path(), "readme.txt.qb-part-")) {
          return false;
        }
        WriteText(folder / L"other.tmp", "another program's");
        EXPECT_TRUE(
            MoveFileExW((folder / L"other.tmp").c_str(), (docs + L"\\a.txt").c_str(), MOVEFILE_REPLACE_EXISTING))
            << GetLastError();
        swapped = true;
        if (end == End::Killed) EXPECT_EQ(testing::TerminateEngineChildren(0xC0000005), 1);
        if (end == End::Cancelled) PostMessageW(FindOwnWindow(L"QBZipProgress"), WM_COMMAND, 2, 0);
        if (end == End::ErrorLine) WriteText(go, "");
        return true;
      });
      EXPECT_EQ(ExtractEntriesTo(archive, L"", dest.Path(), {}), 1);
    }
    ASSERT_TRUE(swapped);
    WIN32_FIND_DATAW found;
    UniqueFindHandle backup(FindFirstFileW((docs + L"\\a.txt.qb-bak-*").c_str(), &found));
    ASSERT_TRUE(backup);
    EXPECT_EQ(FilesBelow(dest.Path()), (std::map<std::wstring, std::string>{
                                           {L"docs/", ""},
                                           {L"docs/a.txt", "another program's"},
                                           {L"docs/" + std::wstring(found.cFileName), "the user's"}}));
    const std::string message = messages.Take();
    EXPECT_EQ(message.rfind(end == End::Cancelled ? "[Quorbit Zip — 알림] " : "[Quorbit Zip] 풀기 실패: ", 0), 0u)
        << message;
    // The job names the backup it left; the engine's own rollback names it
    // in its error.
    EXPECT_NE(message.find(ToUtf8(found.cFileName)), std::string::npos) << message;
    if (end != End::ErrorLine) {
      EXPECT_NE(message.find("원래 파일을 백업 이름으로 남겨 두었습니다"), std::string::npos) << message;
    }
  }
}

TEST_F(ExtractJobs, SeveralArchivesCountInTheTitleAndTheLastFailureIsTheCode) {
  const std::vector<std::wstring> paths = {CopyFixture(root, L"photos.zip"), CopyFixture(root, L"broken.zip"),
                                           root / L"notes.txt", CopyFixture(root, L"two.7z")};
  WriteText(root / L"notes.txt", "not an archive");
  std::vector<std::wstring> titles;
  UiScript script;
  script.Watch([&] {
    if (HWND progress = FindOwnWindow(L"QBZipProgress")) {
      wchar_t title[256] = {};
      GetWindowTextW(progress, title, 256);
      if (titles.empty() || titles.back() != title) titles.push_back(title);
    }
  });
  EXPECT_EQ(ExtractVerbDriver(paths, ExtractHereCallback), 1);
  // The broken one has a window only while it is listed, which may be too
  // short to be seen.
  std::erase(titles, std::wstring(L"Quorbit Zip — 푸는 중 (2/3)"));
  EXPECT_EQ(titles, (std::vector<std::wstring>{L"Quorbit Zip — 푸는 중 (1/3)", L"Quorbit Zip — 푸는 중 (3/3)"}));
  EXPECT_EQ(messages.Take(), "[Quorbit Zip] 압축파일을 읽지 못했습니다.\n");
  EXPECT_EQ(ReadText(root / L"x.txt"), "x\n");
  EXPECT_TRUE(ProgressTitleSuffix.empty());

  titles.clear();
  EXPECT_EQ(ExtractVerbDriver({root / L"notes.txt", CopyFixture(root, L"tree.tar")}, ExtractHereCallback), 0);
  EXPECT_EQ(titles, std::vector<std::wstring>{L"Quorbit Zip — 푸는 중"});

  for (const ArchiveJob& job : {ArchiveJob(ExtractHereCallback), ArchiveJob(ExtractToCallback)}) {
    EXPECT_EQ(ExtractVerbDriver({root / L"notes.txt"}, job), 1);
    EXPECT_EQ(messages.Take(),
              "[Quorbit Zip] 풀 압축파일을 찾지 못했습니다.\n(경로가 사라졌거나 압축파일이 아닙니다)\n");
  }
  EXPECT_EQ(ExtractDialogVerb({root / L"notes.txt"}), 1);
  EXPECT_NE(messages.Take().find("풀 압축파일을 찾지 못했습니다."), std::string::npos);
}

TEST_F(ExtractJobs, DialogVerbExtractsEveryArchiveIntoItsOwnFolderAndSumsatTheEnd) {
  const std::vector<std::wstring> paths = {CopyFixture(root, L"photos.zip"), CopyFixture(root, L"broken.zip"),
                                           CopyFixture(root, L"two.7z")};
  TempFolder dest;
  UiScript script;
  script.Then(ChooseInDialog(dest.Path(), true, false, true));
  EXPECT_EQ(ExtractDialogVerb(paths), 1);
  EXPECT_EQ(ReadText(dest / L"photos\\a.txt"), "photo a\n");
  EXPECT_EQ(ReadText(dest / L"two\\y\\z.txt"), "z\n");
  EXPECT_EQ(opened, std::vector<std::wstring>{dest.Path()});
  EXPECT_EQ(messages.Take(),
            "[Quorbit Zip] 압축파일을 읽지 못했습니다.\n"
            "[Quorbit Zip] 압축 풀기를 마쳤습니다 — 2개 성공, 1개 실패했습니다.\n");

  UiScript cancel;
  cancel.Then([] {
    HWND dialog = FindOwnWindow(L"QBZipExDlg");
    if (dialog != nullptr) PostMessageW(dialog, WM_COMMAND, 2110, 0);
    return dialog != nullptr;
  });
  EXPECT_EQ(ExtractDialogVerb(paths), 1);
  EXPECT_EQ(messages.Take(), "");
}

// An archive whose bytes never come, as on a drive that stopped answering:
// a named pipe whose instances take any connection and send nothing. The
// engine's listing of it waits until the job stops it, however fast or slow
// the machine.
class SilentArchive {
 public:
  SilentArchive() : path_(L"\\\\.\\pipe\\qb-silent-" + std::to_wstring(GetCurrentProcessId()) + L".zip") {
    for (int k = 0; k < 4; ++k) {
      instances_.emplace_back(CreateNamedPipeW(path_.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT,
                                               PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr));
      EXPECT_TRUE(instances_.back()) << "no pipe";
    }
  }
  const std::wstring& Path() const { return path_; }

 private:
  std::wstring path_;
  std::vector<UniqueHandle> instances_;
};

// The names directly inside a folder, sorted; none when it is missing.
std::vector<std::wstring> NamesIn(const std::wstring& folder) {
  std::vector<std::wstring> names;
  for (const auto& [path, bytes] : FilesBelow(folder)) {
    const std::size_t slash = path.find(L'/');
    if (slash == std::wstring::npos || slash + 1 == path.size()) names.push_back(path.substr(0, slash));
  }
  return names;
}

// A listing cancelled while the extract dialog's archives are worked
// through is a cancel, not a failure, and leaves no folder the job made for
// that archive (nor one made for an archive that failed).
TEST_F(ExtractJobs, DialogVerbCountsACancelledListingApartAndRemovesItsFolder) {
  struct Case {
    const char* what;
    std::vector<const wchar_t*> archives;  // fixtures; null: the silent archive
    bool makeFolder;
    const wchar_t* silentTitle;      // the progress title while the silent archive is listed
    std::vector<std::wstring> left;  // what the chosen folder holds afterwards
    std::string messages;
  };
  const Case cases[] = {
      {"in folders of their own, between two that succeed", {L"photos.zip", nullptr, L"two.7z"}, true,
       L"Quorbit Zip — 푸는 중 (2/3)", {L"photos", L"two"},
       "[Quorbit Zip] 압축 풀기를 마쳤습니다 — 2개 성공, 0개 실패, 1개 취소했습니다.\n"},
      {"in folders of their own, after one that fails", {L"broken.zip", nullptr}, true,
       L"Quorbit Zip — 푸는 중 (2/2)", {},
       "[Quorbit Zip] 압축파일을 읽지 못했습니다.\n"
       "[Quorbit Zip] 압축 풀기를 마쳤습니다 — 0개 성공, 1개 실패, 1개 취소했습니다.\n"},
      {"into the chosen folder, after one that fails", {L"broken.zip", nullptr}, false,
       L"Quorbit Zip — 푸는 중 (2/2)", {},
       "[Quorbit Zip] 압축파일을 읽지 못했습니다.\n"
       "[Quorbit Zip] 압축 풀기를 마쳤습니다 — 0개 성공, 1개 실패, 1개 취소했습니다.\n"},
      {"the one archive, in a folder of its own", {nullptr}, true, L"Quorbit Zip — 푸는 중", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SilentArchive silent;
    std::vector<std::wstring> paths;
    for (const wchar_t* name : c.archives) paths.push_back(name != nullptr ? CopyFixture(root, name) : silent.Path());
    TempFolder dest;
    bool cancelled = false;
    UiScript script;
    script.Then(ChooseInDialog(dest.Path(), c.makeFolder, false, false));
    script.Watch([&] {
      if (cancelled) return;
      if (HWND progress = FindOwnWindow(L"QBZipProgress", c.silentTitle)) {
        PostMessageW(progress, WM_COMMAND, 2, 0);
        cancelled = true;
      }
    });
    EXPECT_EQ(ExtractDialogVerb(paths), 1);
    EXPECT_TRUE(cancelled) << "the silent archive was never listed";
    EXPECT_EQ(NamesIn(dest.Path()), c.left);
    EXPECT_EQ(messages.Take(), c.messages);
    for (const std::wstring& path : paths) {
      if (path != silent.Path()) EXPECT_TRUE(DeleteFileW(path.c_str()));
    }
  }
}

TEST_F(ExtractJobs, RevealOpensTheFolderOnlyAfterSuccess) {
  settings.SetDword(L"setExReveal", 1);
  EXPECT_EQ(ExtractHere(CopyFixture(root, L"two.7z"), L""), 0);
  EXPECT_EQ(opened, std::vector<std::wstring>{root.Path()});
  EXPECT_EQ(ExtractHere(CopyFixture(root, L"broken.zip"), L""), 1);
  EXPECT_EQ(opened.size(), 1u);
  messages.Take();
}

TEST_F(ExtractJobs, TableSlotsRunTheJobsOwnedByTheMainWindow) {
  InstallOperations(ProgramOperations());
  const OperationsTable& table = Operations();
  HWND main = CreateWindowExW(0, L"STATIC", L"main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(main, nullptr);
  SetMainWindow(main);
  std::vector<HWND> owners;
  UiScript script;
  script.Watch([&] {
    if (HWND progress = FindOwnWindow(L"QBZipProgress")) {
      HWND owner = GetWindow(progress, GW_OWNER);
      if (owners.empty() || owners.back() != owner) owners.push_back(owner);
    }
  });

  EXPECT_EQ(table.extractHere(CopyFixture(root, L"photos.zip"), L""), 0);
  EXPECT_EQ(ReadText(root / L"photos\\a.txt"), "photo a\n");
  EXPECT_EQ(table.extractToArchiveFolder(CopyFixture(root, L"two.7z"), L""), 0);
  EXPECT_EQ(ReadText(root / L"two\\y\\z.txt"), "z\n");
  TempFolder desktop;
  EXPECT_EQ(table.extractEntriesTo(CopyFixture(root, L"tree.tar"), L"", desktop.Path(), {L"docs/a.txt"}), 0);
  EXPECT_EQ(ReadText(desktop / L"docs\\a.txt"), "doc a\n");
  EXPECT_FALSE(IsFile(desktop / L"readme.txt"));
  EXPECT_EQ(owners, std::vector<HWND>{main});

  bool ownedAndDisabled = false;
  script.Then([&] {
    HWND dialog = FindOwnWindow(L"QBZipExDlg");
    if (dialog == nullptr) return false;
    ownedAndDisabled = GetWindow(dialog, GW_OWNER) == main && !IsWindowEnabled(main);
    // The selection is offered, not preferred by the slot.
    EXPECT_EQ(SendMessageW(GetDlgItem(dialog, 2107), BM_GETCHECK, 0, 0), BST_CHECKED);
    SendMessageW(GetDlgItem(dialog, 2107), BM_SETCHECK, BST_UNCHECKED, 0);
    SendMessageW(GetDlgItem(dialog, 2108), BM_SETCHECK, BST_CHECKED, 0);
    return true;
  });
  TempFolder chosen;
  script.Then(ChooseInDialog(chosen.Path(), false, false, false));
  EXPECT_EQ(table.extractSelected(root / L"photos.zip", L"", {L"photos/b/c.txt"}, main), 0);
  EXPECT_TRUE(ownedAndDisabled);
  EXPECT_TRUE(IsWindowEnabled(main));
  EXPECT_EQ(ReadText(chosen / L"photos\\b\\c.txt"), "photo c\n");
  EXPECT_FALSE(IsFile(chosen / L"photos\\a.txt"));
  EXPECT_EQ(messages.Take(), "");
  SetMainWindow(nullptr);
  DestroyWindow(main);
}

}  // namespace
}  // namespace qbzip
