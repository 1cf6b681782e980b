// The new-archive dialog as a real window under Wine, driven by messages
// while its own loop runs; the pickers are stand-ins and the settings come
// from a private copy of the user's registry key.
#include "desktop/jobs/compress_dialog.h"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/translator.h"
#include "desktop/jobs/dialog_frame.h"
#include "desktop/tests/win32_test_support.h"
#include "desktop/tests/window_test_support.h"

namespace {

using qbzip::CompressRequest;
using Paths = std::vector<std::wstring>;
namespace fs = std::filesystem;

// ---------------------------------------------------------------- driving

struct DialogRun {
  // Become the dialog's first list rows, in this order; the tests expect the same order back in
  // the request's inputs.
  Paths paths;
  bool createNew = true;
  // This and the next two matter only with createNew false. They go to the dialog as they are, and
  // AddingModeOffersOnlyWhatAddingTakes expects them back unchanged in the request.
  std::wstring appendTarget;
  std::wstring appendPassword;
  std::wstring appendPrefix;
  // Called in place of the system's file and folder pickers. Tests that click no browse or add
  // button leave them empty.
  qbzip::CompressPickers pickers;
};

// Runs the dialog and `steps` on it once it is up, from inside its loop;
// whatever the steps leave open is closed, so that no test hangs.
std::optional<CompressRequest> RunDialog(const DialogRun& run, std::function<void(HWND)> steps) {
  // Looks the window up at the moment of the call instead of keeping a handle, because it may be
  // called before the dialog is up or after it has gone.
  const auto closeDialog = [] {
    if (HWND dialog = qbzip::testing::FindOwnWindow(qbzip::kCompressDialogClass)) PostMessageW(dialog, WM_CLOSE, 0, 0);
  };
  qbzip::testing::UiScript script(closeDialog);
  // Returning false asks for the step again later, so it waits until the dialog exists. The script
  // is declared before the blocking call below and after closeDialog, so everything its steps
  // refer to outlives it.
  script.Then([&] {
    HWND dialog = qbzip::testing::FindOwnWindow(qbzip::kCompressDialogClass);
    if (dialog == nullptr) return false;
    steps(dialog);
    // An accepted Start or a Cancel has already destroyed the window. Posting instead of sending
    // lets this step return before the dialog is torn down around it.
    if (IsWindow(dialog)) PostMessageW(dialog, WM_CLOSE, 0, 0);
    return true;
  });
  // Blocks in the dialog's own loop until the dialog ends, and the step above runs from inside
  // that loop. A dialog closed without a confirmed Start yields no value.
  return qbzip::AskCompressRequest(run.paths, run.createNew, run.appendTarget, run.appendPassword, nullptr,
                                   run.appendPrefix, run.pickers);
}

HWND Control(HWND dialog, int id) { return GetDlgItem(dialog, id); }

// Cuts the text at 4095 characters. The zeroed buffer makes a missing control read as an empty
// string, so such a test fails on the comparison.
std::wstring Text(HWND control) {
  wchar_t buffer[4096] = {};
  GetWindowTextW(control, buffer, 4096);
  return buffer;
}

// Gives the row texts in display order. A count of 0 or the error value -1 both end in an empty
// vector, because the loop then never starts.
std::vector<std::wstring> Rows(HWND combo) {
  std::vector<std::wstring> rows;
  const int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
  for (int row = 0; row < count; ++row) {
    // CB_GETLBTEXT is not told the buffer's size, so a row has to fit in 511 characters plus the
    // terminator.
    wchar_t buffer[512] = {};
    SendMessageW(combo, CB_GETLBTEXT, row, reinterpret_cast<LPARAM>(buffer));
    rows.emplace_back(buffer);
  }
  return rows;
}

std::wstring SelectedRow(HWND combo) {
  const int row = static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
  // CB_GETCURSEL answers -1 when nothing is selected. The marker turns that into a readable
  // mismatch instead of a bad index.
  if (row < 0) return L"<none>";
  return Rows(combo)[static_cast<std::size_t>(row)];
}

// As the user does it: the selection, then the notification.
void Choose(HWND dialog, int id, int row) {
  HWND combo = Control(dialog, id);
  SendMessageW(combo, CB_SETCURSEL, row, 0);
  // A combo box does not notify its parent of a selection made with CB_SETCURSEL, so without this
  // message the dialog would not react to the new row. Tests that need no reaction, as for level
  // and encryption, send CB_SETCURSEL alone.
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
}

// Sends the notification straight to the dialog, so it works on a disabled button too; tests about
// availability have to ask IsWindowEnabled. It returns only after the handler has finished, so the
// result can be read at once, but a handler that opens a question would hold the caller here.
void Click(HWND dialog, int id) {
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(Control(dialog, id)));
}

// BM_SETCHECK sets the mark without a BN_CLICKED, so this suits only boxes whose state the dialog
// reads at Start.
void Check(HWND dialog, int id) { SendMessageW(Control(dialog, id), BM_SETCHECK, BST_CHECKED, 0); }

// Replaces the whole text, so an empty string clears the box and a second call corrects what the
// first one typed.
void Type(HWND dialog, int id, const std::wstring& text) { SetWindowTextW(Control(dialog, id), text.c_str()); }

int ListRows(HWND dialog) { return static_cast<int>(SendMessageW(Control(dialog, qbzip::kNewDlgList), LVM_GETITEMCOUNT, 0, 0)); }

// Rows and columns count from 0: column 0 holds the name, 1 the size or the folder mark, 2 the
// full path. With the fixture's files, (0, 1) reads "12 B" and (1, 2) the path of b.txt.
std::wstring ListCell(HWND dialog, int row, int column) {
  wchar_t buffer[1024] = {};
  LVITEMW cell{};
  cell.iSubItem = column;
  cell.pszText = buffer;
  cell.cchTextMax = 1024;
  SendMessageW(Control(dialog, qbzip::kNewDlgList), LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&cell));
  return buffer;
}

// ---------------------------------------------------------------- fixture

// Settings come from a private copy of the user's key, so that tests beside
// this one in the same Wine prefix never see its values.
class CompressDialogTest : public ::testing::Test {
 protected:
  // The folder's name matters: with several inputs the dialog suggests an archive named after it,
  // such as Docs.zip.
  void SetUp() override {
    folder_ = fs::path(temp_.Path()) / L"Docs";
    fs::create_directories(folder_ / L"sub");
    // The text is exactly 12 bytes long, which gives the "12 B" cells and the 24 B total. Each
    // stream is a temporary that closes at the end of its statement, so the size on disk is final
    // before a dialog reads it.
    for (const wchar_t* name : {L"a.txt", L"b.txt"}) std::ofstream(folder_ / name) << "twelve bytes";
  }

  // Has to be called before RunDialog, because the stored defaults decide what the dialog shows
  // when it opens.
  void StoreString(const wchar_t* name, const std::wstring& value) { settings_.SetString(name, value); }
  void StoreDword(const wchar_t* name, DWORD value) { settings_.SetDword(name, value); }

  std::wstring File(const wchar_t* name) const { return (folder_ / name).wstring(); }
  DialogRun NewArchiveOfBothFiles() const {
    DialogRun run;
    run.paths = {File(L"a.txt"), File(L"b.txt")};
    return run;
  }

  qbzip::testing::TempFolder temp_;
  // A member, so it is in place before SetUp and before the test body opens a dialog, and it stays
  // until the test is over.
  qbzip::testing::PrivateUserKey settings_;
  fs::path folder_;
};

// Only ZIP offers storing without compression, as its first row, so the same level sits one row
// lower here than in kOtherLevels: normal is row 2 here and row 1 there. A level therefore has to
// be carried over by meaning, not by row number.
const std::vector<std::wstring> kZipLevels = {L"저장(무압축)", L"빠르게", L"보통", L"높음", L"최대 압축"};
const std::vector<std::wstring> kOtherLevels = {L"빠르게", L"보통", L"높음", L"최대 압축"};

// ---------------------------------------------------------------- tests

TEST_F(CompressDialogTest, StoredDefaultsAndFormatChanges) {
  StoreString(L"setDefFmt", L"7z");
  StoreString(L"setDefSplit", L"12345");  // matches no row
  StoreString(L"setDefEnc", L"zipcrypt");
  StoreDword(L"setDefTest", 1);
  const std::wstring folder = folder_.wstring();
  const std::optional<CompressRequest> request = RunDialog(NewArchiveOfBothFiles(), [&](HWND dialog) {
    EXPECT_EQ(Text(dialog), L"Quorbit Zip — 새로 압축");
    // With two inputs the name comes from the folder that holds them, Docs, and the extension from
    // the stored format.
    EXPECT_EQ(Text(Control(dialog, qbzip::kNewDlgName)), folder + L"\\Docs.7z");
    EXPECT_EQ(SelectedRow(Control(dialog, qbzip::kNewDlgFormat)), L"7Z");
    EXPECT_EQ(Rows(Control(dialog, qbzip::kNewDlgLevel)), kOtherLevels);
    EXPECT_EQ(SelectedRow(Control(dialog, qbzip::kNewDlgLevel)), L"보통");
    EXPECT_EQ(SelectedRow(Control(dialog, qbzip::kNewDlgSplit)), L"분할하지 않음");
    EXPECT_FALSE(IsWindowEnabled(Control(dialog, qbzip::kNewDlgSplitCustom)));
    // The stored choice is selected even though 7z cannot use it and the box is disabled.
    EXPECT_EQ(SelectedRow(Control(dialog, qbzip::kNewDlgEncryption)), L"ZipCrypto (호환)");
    EXPECT_FALSE(IsWindowEnabled(Control(dialog, qbzip::kNewDlgEncryption)));  // 7z takes none
    EXPECT_EQ(SendMessageW(Control(dialog, qbzip::kNewDlgTestAfter), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(ListRows(dialog), 2);
    EXPECT_EQ(ListCell(dialog, 0, 0), L"a.txt");
    EXPECT_EQ(ListCell(dialog, 0, 1), L"12 B");
    EXPECT_EQ(ListCell(dialog, 1, 2), folder + L"\\b.txt");
    EXPECT_EQ(Text(Control(dialog, qbzip::kNewDlgSummary)), L"압축할 파일 크기: 24 B");

    Choose(dialog, qbzip::kNewDlgFormat, 0);  // ZIP
    // A new format swaps the extension and leaves the folder and the base name alone.
    EXPECT_EQ(Text(Control(dialog, qbzip::kNewDlgName)), folder + L"\\Docs.zip");
    EXPECT_EQ(Rows(Control(dialog, qbzip::kNewDlgLevel)), kZipLevels);
    EXPECT_EQ(SelectedRow(Control(dialog, qbzip::kNewDlgLevel)), L"보통");
    EXPECT_TRUE(IsWindowEnabled(Control(dialog, qbzip::kNewDlgEncryption)));
    // Sent without a notification, because the dialog looks at the level only when the format next
    // changes or at Start. Row 0 has no match among the 7z levels, so the choice falls back to
    // normal.
    SendMessageW(Control(dialog, qbzip::kNewDlgLevel), CB_SETCURSEL, 0, 0);  // stored, which 7z lacks
    Choose(dialog, qbzip::kNewDlgFormat, 1);
    EXPECT_EQ(SelectedRow(Control(dialog, qbzip::kNewDlgLevel)), L"보통");
    // Row 2 of the four-row list. TAR.GZ offers the same levels, so the choice has to survive this
    // change, unlike the one above.
    SendMessageW(Control(dialog, qbzip::kNewDlgLevel), CB_SETCURSEL, 2, 0);  // high
    Choose(dialog, qbzip::kNewDlgFormat, 3);                                  // TAR.GZ
    EXPECT_EQ(Text(Control(dialog, qbzip::kNewDlgName)), folder + L"\\Docs.tar.gz");
    EXPECT_EQ(SelectedRow(Control(dialog, qbzip::kNewDlgLevel)), L"높음");
    Choose(dialog, qbzip::kNewDlgFormat, 2);  // TAR: no levels
    // The double extension has to come off whole: taking only .gz from Docs.tar.gz and adding .tar
    // would give Docs.tar.tar.
    EXPECT_EQ(Text(Control(dialog, qbzip::kNewDlgName)), folder + L"\\Docs.tar");
    EXPECT_FALSE(IsWindowEnabled(Control(dialog, qbzip::kNewDlgLevel)));
    EXPECT_FALSE(IsWindowEnabled(Control(dialog, qbzip::kNewDlgEncryption)));
    Click(dialog, qbzip::kNewDlgStart);
  });
  ASSERT_TRUE(request.has_value());
  EXPECT_TRUE(request->createNew);
  EXPECT_EQ(request->format, L"tar");
  // TAR has no levels, and -1 says so, although "high" was the last level chosen.
  EXPECT_EQ(request->level, -1);
  EXPECT_EQ(request->outputPath, folder + L"\\Docs.tar");
  EXPECT_EQ(request->inputs, (Paths{File(L"a.txt"), File(L"b.txt")}));
  EXPECT_TRUE(request->testAfter);
  EXPECT_FALSE(request->deleteOriginals);
  // Zero means one undivided archive. The stored split value matched no row, so it fell back to no
  // splitting.
  EXPECT_EQ(request->splitBytes, 0);
}

TEST_F(CompressDialogTest, CustomPieceSizes) {
  // Sizes are typed in units of 1048576 bytes: 700 gives 700 * 1048576 = 734003200. Eight nines
  // come out as 9999999 units, about 10.5 * 10^12 bytes, which needs the 64-bit field. Zero, an
  // empty box and a fraction are refused.
  const struct {
    const wchar_t* typed;
    std::int64_t bytes;  // -1: refused in the status line
  } cases[] = {
      {L"700", 734003200LL}, {L"99999999", 9999999LL * 1048576}, {L"0", -1}, {L"", -1}, {L"1.5", -1},
  };
  for (const auto& c : cases) {
    std::wstring status;
    const std::optional<CompressRequest> request = RunDialog(NewArchiveOfBothFiles(), [&](HWND dialog) {
      HWND split = Control(dialog, qbzip::kNewDlgSplit);
      // Custom entry is the last row, so its index comes from the count and holds however many
      // fixed sizes precede it.
      const int custom = static_cast<int>(SendMessageW(split, CB_GETCOUNT, 0, 0)) - 1;
      EXPECT_EQ(Rows(split)[static_cast<std::size_t>(custom)], L"직접 입력(MB)");
      // Needs the notification: the edit box beside the combo is enabled only in answer to it.
      Choose(dialog, qbzip::kNewDlgSplit, custom);
      EXPECT_TRUE(IsWindowEnabled(Control(dialog, qbzip::kNewDlgSplitCustom)));
      Type(dialog, qbzip::kNewDlgSplitCustom, c.typed);
      Click(dialog, qbzip::kNewDlgStart);
      // Read here because the window is gone once RunDialog returns. After an accepted Start there
      // is no dialog left and the status stays empty.
      if (IsWindow(dialog)) status = Text(Control(dialog, qbzip::kNewDlgStatus));
    });
    // A refused Start leaves the dialog open; RunDialog then closes it, which is why there is no
    // request.
    if (c.bytes < 0) {
      EXPECT_FALSE(request.has_value()) << c.typed;
      EXPECT_EQ(status, L"분할 크기를 1MB 이상으로 적어 주십시오.") << c.typed;
    } else {
      ASSERT_TRUE(request.has_value()) << c.typed;
      EXPECT_EQ(request->splitBytes, c.bytes) << c.typed;
    }
  }
}

TEST_F(CompressDialogTest, RefusalsStayInTheStatusLineWithTheDialogOpen) {
  // Collected in order and compared at the end. Each click on Start meets one more obstacle, after
  // the one before it has been put right.
  std::vector<std::wstring> statuses;
  const std::optional<CompressRequest> request = RunDialog(NewArchiveOfBothFiles(), [&](HWND dialog) {
    auto status = [&] { statuses.push_back(Text(Control(dialog, qbzip::kNewDlgStatus))); };
    Type(dialog, qbzip::kNewDlgPassword, L"x");
    Type(dialog, qbzip::kNewDlgConfirm, L"y");
    Click(dialog, qbzip::kNewDlgStart);
    status();
    // The two passwords now agree, so the next refusal can only come from the format.
    Type(dialog, qbzip::kNewDlgConfirm, L"x");
    Choose(dialog, qbzip::kNewDlgFormat, 1);  // 7z
    Click(dialog, qbzip::kNewDlgStart);
    status();
    Choose(dialog, qbzip::kNewDlgFormat, 0);
    // A name made of blanks and a tab counts as no name.
    Type(dialog, qbzip::kNewDlgName, L" \t ");
    Click(dialog, qbzip::kNewDlgStart);
    status();
    // Item index -1 applies the state to every row, so the one click on Remove empties the list.
    ListView_SetItemState(Control(dialog, qbzip::kNewDlgList), -1, LVIS_SELECTED, LVIS_SELECTED);
    Click(dialog, qbzip::kNewDlgRemove);
    EXPECT_EQ(ListRows(dialog), 0);
    // An empty list shows no summary at all, not a size of 0 B.
    EXPECT_EQ(Text(Control(dialog, qbzip::kNewDlgSummary)), L"");
    // No name has been typed since the blank one, yet the message is about the list: missing files
    // are reported ahead of a missing name.
    Click(dialog, qbzip::kNewDlgStart);
    status();
    EXPECT_TRUE(IsWindow(dialog));
    Click(dialog, qbzip::kNewDlgCancel);
  });
  EXPECT_FALSE(request.has_value());
  EXPECT_EQ(statuses, (std::vector<std::wstring>{L"암호와 암호 확인이 다릅니다.", L"암호는 ZIP 에서만 됩니다.",
                                                 L"저장할 파일 이름이 없습니다.",
                                                 L"압축할 파일을 하나 이상 추가하세요."}));
}

TEST_F(CompressDialogTest, ZipPasswordTakesTheChosenEncryptionAndThePickersFillTheDialog) {
  DialogRun run = NewArchiveOfBothFiles();
  const std::wstring chosenName = (folder_ / L"chosen.zip").wstring();
  const std::wstring subFolder = (folder_ / L"sub").wstring();
  // Returns the same file twice, and it is listed already. Both copies have to be dropped, so the
  // list stays at two rows.
  run.pickers.openFiles = [&](HWND) { return Paths{File(L"a.txt"), File(L"a.txt")}; };
  run.pickers.browseFolder = [&](HWND) { return qbzip::FolderPick{true, true, subFolder}; };
  // Receives the text of the name box as its starting point; what it returns replaces that text
  // whole.
  run.pickers.saveFile = [&](HWND, const std::wstring& initial) {
    EXPECT_EQ(initial, folder_.wstring() + L"\\Docs.zip");
    return std::optional<std::wstring>(chosenName);
  };
  const std::optional<CompressRequest> request = RunDialog(run, [&](HWND dialog) {
    Click(dialog, qbzip::kNewDlgAddFiles);  // a.txt is in the list already
    EXPECT_EQ(ListRows(dialog), 2);
    Click(dialog, qbzip::kNewDlgAddFolder);
    EXPECT_EQ(ListRows(dialog), 3);
    EXPECT_EQ(ListCell(dialog, 2, 1), L"<폴더>");
    // A folder is counted but adds nothing to the size: 12 + 12 bytes from the files, plus one
    // folder.
    EXPECT_EQ(Text(Control(dialog, qbzip::kNewDlgSummary)), L"압축할 파일 크기: 24 B + 폴더 1개");
    Click(dialog, qbzip::kNewDlgBrowseName);
    EXPECT_EQ(Text(Control(dialog, qbzip::kNewDlgName)), chosenName);
    // The blanks at both ends have to reach the request unchanged: a trimmed password would be a
    // different password.
    Type(dialog, qbzip::kNewDlgPassword, L" p w ");
    Type(dialog, qbzip::kNewDlgConfirm, L" p w ");
    SendMessageW(Control(dialog, qbzip::kNewDlgEncryption), CB_SETCURSEL, 1, 0);  // AES-128
    Check(dialog, qbzip::kNewDlgDeleteAfter);
    Check(dialog, qbzip::kNewDlgOnePerItem);
    Click(dialog, qbzip::kNewDlgStart);
  });
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->inputs, (Paths{File(L"a.txt"), File(L"b.txt"), subFolder}));
  EXPECT_EQ(request->password, L" p w ");
  EXPECT_EQ(request->zipEncryption, L"aes128");
  EXPECT_EQ(request->outputPath, chosenName);
  EXPECT_TRUE(request->onePerItem);
  EXPECT_TRUE(request->deleteOriginals);
  // The level was not touched, so this is the number that the "normal" row stands for with ZIP.
  EXPECT_EQ(request->level, 6);
}

TEST_F(CompressDialogTest, AddingModeOffersOnlyWhatAddingTakes) {
  StoreString(L"setDefFmt", L"7z");  // the adding mode reads no defaults
  DialogRun run;
  run.paths = {File(L"a.txt")};
  run.createNew = false;
  // The test never creates this file. The dialog gets both the shown name, Old.zip, and the zip
  // format from the path alone.
  run.appendTarget = L"C:\\somewhere\\Old.zip";
  run.appendPassword = L"known";
  run.appendPrefix = L"docs/img";
  const std::optional<CompressRequest> request = RunDialog(run, [&](HWND dialog) {
    EXPECT_EQ(Text(dialog), L"Quorbit Zip — 파일 추가");
    EXPECT_EQ(Text(Control(dialog, qbzip::kNewDlgStart)), L"추가 시작");
    for (int box : {qbzip::kNewDlgOnePerItem, qbzip::kNewDlgTestAfter, qbzip::kNewDlgDeleteAfter})
      EXPECT_FALSE(IsWindowEnabled(Control(dialog, box))) << box;
    EXPECT_FALSE(IsWindowEnabled(Control(dialog, qbzip::kNewDlgEncryption)));
    EXPECT_FALSE(IsWindowEnabled(Control(dialog, qbzip::kNewDlgName)));
    // Splitting has no control at all in this mode, whereas the name box exists but is disabled.
    EXPECT_EQ(Control(dialog, qbzip::kNewDlgSplit), nullptr);
    EXPECT_EQ(Rows(Control(dialog, qbzip::kNewDlgLevel)), kZipLevels);
    // The line naming the target is recognised by its text among all the children, so its position
    // and id do not matter.
    bool namesTarget = false;
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
      namesTarget = namesTarget || Text(child) == L"추가 대상: Old.zip";
    EXPECT_TRUE(namesTarget);
    Click(dialog, qbzip::kNewDlgStart);
  });
  ASSERT_TRUE(request.has_value());
  EXPECT_FALSE(request->createNew);
  EXPECT_EQ(request->format, L"zip");
  // The archive to write is carried by appendTarget; an output path belongs to new archives only.
  EXPECT_EQ(request->outputPath, L"");
  EXPECT_EQ(request->splitBytes, 0);
  EXPECT_EQ(request->appendTarget, L"C:\\somewhere\\Old.zip");
  EXPECT_EQ(request->appendPassword, L"known");
  EXPECT_EQ(request->appendPrefix, L"docs/img");
}

// A password typed while adding to an archive whose password is not known
// locks every old entry too: asked first, and Cancel keeps the dialog open.
// One that differs from the known password is refused in the status line.
TEST_F(CompressDialogTest, AddingWithAPasswordAsksOrRefusesFirst) {
  const std::wstring warning =
      L"암호를 넣으면 새 파일뿐 아니라 이 압축 파일에 이미 들어 있는 모든 항목도 이 암호로 암호화됩니다.\n\n계속할까요?";
  // The question is due only when a password is typed and none is known. Where one is known, an
  // equal one passes without asking and a different one is refused without asking.
  const struct {
    const char* what;
    const wchar_t* known;
    const wchar_t* typed;
    int answer;  // to the question; 0: none may come
    bool confirmed;
    std::wstring status;
  } cases[] = {
      {"none known, agreed", L"", L"pw", IDOK, true, L""},
      {"none known, cancelled", L"", L"pw", IDCANCEL, false, L""},
      {"the known one", L"pw", L"pw", 0, true, L""},
      {"another than the known one", L"pw", L"other", 0, false, L"입력한 암호가 이 압축 파일의 암호와 다릅니다."},
      {"none typed", L"", L"", 0, true, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::wstring asked;
    std::wstring status;
    bool stillUp = false;
    // RunDialog is not used here, because the question has to be answered by a later step while
    // the dialog's handler still waits for it. #32770 is the class of the system's message boxes.
    // The box is dismissed first because the dialog cannot finish before its question does.
    qbzip::testing::UiScript script([] {
      if (HWND box = qbzip::testing::FindOwnWindow(L"#32770")) PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
      if (HWND dialog = qbzip::testing::FindOwnWindow(qbzip::kCompressDialogClass))
        PostMessageW(dialog, WM_CLOSE, 0, 0);
    });
    // Kept outside the steps, since the last one needs the handle that the first one found.
    HWND dialog = nullptr;
    script.Then([&] {
      dialog = qbzip::testing::FindOwnWindow(qbzip::kCompressDialogClass);
      if (dialog == nullptr) return false;
      // Typed into both boxes, so that the check for differing passwords does not answer first.
      Type(dialog, qbzip::kNewDlgPassword, c.typed);
      Type(dialog, qbzip::kNewDlgConfirm, c.typed);
      // Posted: the question runs a loop of its own, which this step must not hold up.
      PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(qbzip::kNewDlgStart, BN_CLICKED),
                   reinterpret_cast<LPARAM>(Control(dialog, qbzip::kNewDlgStart)));
      return true;
    });
    // Queued only where a question is due; otherwise the script would wait for a box that must not
    // come and never reach its last step.
    if (c.answer != 0)
      script.Then([&] {
        HWND box = qbzip::testing::FindOwnWindow(L"#32770");
        if (box == nullptr) return false;
        asked = Text(box) + L"|" + qbzip::testing::AllChildText(box);
        PostMessageW(box, WM_COMMAND, c.answer, 0);
        return true;
      });
    // Returns false while a box is up, so the dialog is examined only after the question has gone.
    // An unexpected box is recorded in `asked`, which fails the comparison below, and cancelled so
    // that the run can end.
    script.Then([&] {
      if (HWND box = qbzip::testing::FindOwnWindow(L"#32770")) {
        if (c.answer == 0) {  // one that should not have come
          asked = Text(box) + L"|" + qbzip::testing::AllChildText(box);
          PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
        }
        return false;
      }
      stillUp = IsWindow(dialog) != FALSE;
      if (stillUp) {
        status = Text(Control(dialog, qbzip::kNewDlgStatus));
        PostMessageW(dialog, WM_CLOSE, 0, 0);
      }
      return true;
    });
    const std::optional<CompressRequest> request =
        qbzip::AskCompressRequest({File(L"a.txt")}, false, (folder_ / L"Old.zip").wstring(), c.known, nullptr, L"",
                                  {});
    // The last step runs only while the dialog stays up.
    EXPECT_EQ(script.Finished(), !c.confirmed);
    EXPECT_EQ(request.has_value(), c.confirmed);
    // Set only by the last step, so it stays false when Start was accepted and the dialog ended
    // before that step could run.
    EXPECT_EQ(stillUp, !c.confirmed);
    EXPECT_EQ(status, c.status);
    if (c.answer != 0) {
      // rfind with position 0 tests how the text begins. The title comes first, then the
      // separator, then the texts of the box's children.
      EXPECT_EQ(asked.rfind(L"Quorbit Zip — 파일 추가|", 0), 0u) << asked;
      EXPECT_NE(asked.find(warning), std::wstring::npos) << asked;
    } else {
      EXPECT_EQ(asked, L"");
    }
    if (request) EXPECT_EQ(request->password, c.typed);
  }
}

TEST_F(CompressDialogTest, EnterAndEscDoNothingAndTheCloseBoxConfirmsNothing) {
  bool stillUp = false;
  const std::optional<CompressRequest> request = RunDialog(NewArchiveOfBothFiles(), [&](HWND dialog) {
    HWND name = Control(dialog, qbzip::kNewDlgName);
    // The keys must start in an edit box inside the dialog, where dialog handling would turn Enter
    // into the default button and Esc into Cancel.
    SetFocus(name);
    for (WPARAM key : {VK_RETURN, VK_ESCAPE}) {
      PostMessageW(name, WM_KEYDOWN, key, 0);
      PostMessageW(name, WM_KEYUP, key, 0);
    }
    // Let the dialog's loop take the keys, then look.
    MSG message{};
    // The dialog's own loop is suspended while this step runs, so the step pumps the messages
    // itself: ten passes with 10 ms pauses, about a tenth of a second in all.
    for (int pass = 0; pass < 10; ++pass) {
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        // This call gives Enter and Esc their dialog meaning. Without it they would reach the edit
        // box as plain keys and the test would prove nothing.
        if (IsDialogMessageW(dialog, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
      Sleep(10);
    }
    // Noted before the close below, since afterwards the window is gone in either case.
    stillUp = IsWindow(dialog) != FALSE;
    SendMessageW(dialog, WM_CLOSE, 0, 0);
  });
  EXPECT_TRUE(stillUp);
  EXPECT_FALSE(request.has_value());
}

// ---------------------------------------------------------------- geometry

// A child's rectangle in the dialog's client area (left to right also when
// the dialog is mirrored).
RECT InDialog(HWND control) { return qbzip::ChildRectInParent(control); }

// Measures the text in the list's own font, without the cell's padding. That is why a label must
// be wider than this, not merely as wide.
int StringWidth(HWND list, const std::wstring& text) {
  return static_cast<int>(SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(text.c_str())));
}

// Laid out in whatever language this run speaks (the test runs again in
// several): Cancel and Start end at the right margin however wide the texts
// made the dialog, nothing visible is a speck or runs past the margins the
// list keeps, the columns fill the list and show its names whole (the path
// column gives way), the first input (never a button) has the focus, and the
// archive's name reads left to right in every language.
TEST(CompressDialogGeometry, ButtonsAtTheRightEdgeColumnsFillTheListFocusOnTheFirstInput) {
  qbzip::testing::TempFolder temp;
  qbzip::testing::PrivateUserKey settings;
  const fs::path folder = fs::path(temp.Path()) / L"Summer holiday";
  fs::create_directories(folder);
  // Long enough that a name column of a fixed modest width would cut it off.
  const std::wstring longName = (folder / L"On the beach 0042 at sunset.jpg").wstring();
  std::ofstream(fs::path(longName)) << "a picture";
  const struct {
    const char* what;
    bool createNew;
    // In the adding mode the name box is hidden, so the list is the first input that can take the
    // focus.
    int focused;
  } cases[] = {{"new archive", true, qbzip::kNewDlgName}, {"adding", false, qbzip::kNewDlgList}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DialogRun run;
    // One folder and one file, so that both kinds of row are laid out.
    run.paths = {folder.wstring(), longName};
    run.createNew = c.createNew;
    run.appendTarget = L"C:\\somewhere\\Family_photos_2024_from_the_summer_holiday_at_the_beach.zip";
    RunDialog(run, [&](HWND dialog) {
      RECT client{};
      GetClientRect(dialog, &client);
      HWND list = Control(dialog, qbzip::kNewDlgList);
      const RECT listRect = InDialog(list);
      const RECT start = InDialog(Control(dialog, qbzip::kNewDlgStart));
      const RECT cancel = InDialog(Control(dialog, qbzip::kNewDlgCancel));
      EXPECT_EQ(start.right, listRect.right);
      // Compares the two margins: with a list starting at 12 in a client area 600 wide, Start has
      // to end at 588.
      EXPECT_EQ(client.right - start.right, listRect.left) << "as far from the right edge as the list from the left";
      EXPECT_EQ(cancel.top, start.top);
      EXPECT_LT(cancel.right, start.left);
      // With the line above, this keeps the gap between the two buttons at 1 to 16 pixels.
      EXPECT_GE(cancel.right + 16, start.left);
      EXPECT_EQ(InDialog(Control(dialog, qbzip::kNewDlgStatus)).right, listRect.right);

      for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        // Asks for the child's own style bit, so a control hidden on purpose is skipped whatever
        // the state of the dialog around it.
        if ((GetWindowLongPtrW(child, GWL_STYLE) & WS_VISIBLE) == 0) continue;
        const RECT rect = InDialog(child);
        const std::wstring what = std::to_wstring(GetDlgCtrlID(child)) + L" " + Text(child);
        EXPECT_GT(rect.right - rect.left, 2) << what.c_str();
        EXPECT_GT(rect.bottom - rect.top, 2) << what.c_str();
        EXPECT_GE(rect.left, listRect.left) << what.c_str() << " runs into the left margin";
        EXPECT_LE(rect.right, listRect.right) << what.c_str() << " runs into the right margin";
      }
      // The adding mode's empty name and format stand-ins are there, unseen.
      for (int id : {qbzip::kNewDlgName, qbzip::kNewDlgFormat}) {
        ASSERT_NE(Control(dialog, id), nullptr) << id;
        EXPECT_EQ(IsWindowVisible(Control(dialog, id)) != FALSE, c.createNew) << id;
      }

      RECT inside{};
      GetClientRect(list, &inside);
      int columns = 0;
      for (int column = 0; column < 3; ++column) columns += ListView_GetColumnWidth(list, column);
      EXPECT_LE(columns, inside.right);
      // The columns may leave room for a vertical scroll bar but no more. In a list 500 wide with
      // a 17 pixel bar, their sum must lie between 483 and 500; above that a horizontal scroll bar
      // would appear.
      EXPECT_GE(columns, inside.right - GetSystemMetrics(SM_CXVSCROLL));
      for (int row = 0; row < ListRows(dialog); ++row) {
        RECT label{};
        // For column 0, LVIR_BOUNDS would return the whole row, so the label's rectangle is asked
        // for to get the width the name really has.
        ListView_GetSubItemRect(list, row, 0, LVIR_LABEL, &label);
        EXPECT_GT(label.right - label.left, StringWidth(list, ListCell(dialog, row, 0))) << row;
      }

      // GetFocus sees only this thread's focus, and other tests share the desktop, so the dialog
      // is brought to the front first.
      SetForegroundWindow(dialog);
      EXPECT_EQ(GetFocus(), Control(dialog, c.focused));
      if (c.createNew) {
        qbzip::testing_support::ExpectPathReadsLeftToRight(Control(dialog, qbzip::kNewDlgName), L"C:\\Photos\\Photos.zip",
                                                   ::IsRightToLeft() != 0);
      }
    });
  }
}

}  // namespace
