// The main window's archive commands and opening a file from the archive,
// in the real window with the real engine on archives made by zip, 7zz and
// bsdtar: the test's result boxes, files dropped on the window (an HDROP in
// global memory, the drop question answered by a fake), the read-only and
// not-supported refusals, and which file an open hands to the shell.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "catalogue/translator.h"
#include "desktop/jobs/archive_operations.h"
#include "desktop/jobs/archive_recognition.h"
#include "desktop/jobs/archive_tree.h"
#include "desktop/jobs/operations_table.h"
#include "desktop/tests/window_commands_support.h"
#include "desktop/window/archive_commands.h"
#include "desktop/window/command_rules.h"
#include "desktop/window/entry_commands.h"
#include "desktop/window/entry_list.h"

namespace qbzip {
namespace {

using namespace qbzip::testing;

// Each archive takes two steps: one opens it and posts the test command, the next returns false
// until the watchdog has seen a result box and then checks its text. The files need not be sound:
// damaged.zip and locked.zip must fail with different reasons.
TEST_F(WindowCommands, TestShowsTheEnginesVerdict) {
  struct Case {
    const wchar_t* archive;
    bool sound;
    const wchar_t* words;  // a part of the failure text
  };
  const Case cases[] = {
      {L"docs.zip", true, L""},
      {L"docs.7z", true, L""},
      {L"docs.tar", true, L""},
      {L"damaged.zip", false, L"CRC"},
      {L"locked.zip", false, L""},
  };
  BoxWatchdog boxes;
  std::vector<UiScript::Step> steps;
  for (const Case& c : cases) {
    steps.push_back([&boxes, c] {
      // Cleared for each archive, so that front() below is this archive's box and not the one
      // before.
      boxes.seen.clear();
      PretendOpen(Fixture(c.archive), true);
      // Posted, not sent: the step returns before the command runs, and a later step can watch for
      // the box.
      PostMessageW(MainWindow(), WM_COMMAND, 108, 0);
      return true;
    });
    steps.push_back([&boxes, c] {
      if (boxes.seen.empty()) return false;
      SCOPED_TRACE(Narrow(c.archive));
      const SeenBox& box = boxes.seen.front();
      EXPECT_EQ(box.caption, L"Quorbit Zip");
      if (c.sound) {
        EXPECT_EQ(box.text, Translate(L"검사 완료 — 손상 없음"));
      } else {
        // Formatting with an empty argument leaves the words before %ls, which serve as the
        // expected start of the box text. This needs a translation that has %ls at its end.
        const std::wstring failed = FormatTranslated(L"검사 실패: %ls", L"");
        EXPECT_EQ(box.text.compare(0, failed.size(), failed), 0) << Narrow(box.text);
        // An empty c.words is found in any text, so for locked.zip this line proves nothing; the
        // password check below does that work.
        EXPECT_NE(box.text.find(c.words), std::wstring::npos) << Narrow(box.text);
        if (std::wstring(c.archive) == L"locked.zip") {
          // The prefix is cut off so that NeedsPassword judges the engine's own words, as it does
          // in the add job.
          EXPECT_TRUE(NeedsPassword(box.text.substr(failed.size())))
              << "the engine says why: " << Narrow(box.text);
        }
      }
      EXPECT_TRUE(IsWindowEnabled(MainWindow())) << "enabled again after the run";
      return true;
    });
  }
  EXPECT_EQ(RunMainWindowWith(steps), 0);
  // The list was last cleared when locked.zip began, so the 1 counts the boxes of that final run
  // alone.
  EXPECT_EQ(boxes.seen.size(), 1u) << "one box per test run\n" << Narrow(boxes.All());
}

// Each case sets what is open, posts a drop, lets the queue pass it, compares what the fakes
// recorded, and then waits for the loader thread. The fakes stand in for the question, the
// new-archive dialog and the adding, so the test covers only how the window routes the dropped
// names.
TEST_F(WindowCommands, DroppedFiles) {
  qbzip::testing::TempFolder folder;
  const std::wstring note = folder / L"note.txt";
  WriteText(note, "a note\n");

  // The arguments of the drop question as the window passed them. The count is of everything
  // dropped: the first case drops the open archive and a note and expects 2, though only the note
  // is then added.
  struct Asked {
    bool asked = false;
    std::wstring openName;
    std::int32_t count = 0;
    bool offerOpen = false, offerAdd = false;
  };
  struct Case {
    const char* what;
    std::wstring open;  // empty: no archive open
    bool listed;
    std::wstring password;
    std::vector<std::wstring> dropped;
    // What the fake question returns. In the cases that expect no question it is never read.
    std::int32_t answer;
    Asked expected;  // asked = false: no question
    std::wstring opened;                // the archive open afterwards
    std::vector<std::wstring> compressed;  // what went to the new-archive dialog
    std::vector<std::wstring> added;       // what went into the open archive
  };
  const std::wstring zip = Fixture(L"docs.zip"), tar = Fixture(L"docs.tar"), sevenZip = Fixture(L"docs.7z");
  // "docs.zip" is 8 characters long, so this is the same path with its last part in capitals. The
  // first case drops it to show that the open archive is recognised whatever the letter case, and
  // is not added to itself.
  const std::wstring zipUpper = zip.substr(0, zip.size() - 8) + L"DOCS.ZIP";
  const Case cases[] = {
      {"the open archive itself with one other file", zip, true, L"", {zipUpper, note}, kDropAdd,
       {true, L"docs.zip", 2, false, true}, zip, {}, {note}},
      {"a 7z with a password takes no files", Fixture(L"locked.7z"), true, L"secret", {note}, kDropNewArchive,
       {true, L"locked.7z", 1, false, false}, Fixture(L"locked.7z"), {note}, {}},
      {"EGG by signature, although named .zip", Fixture(L"egg-named.zip"), true, L"", {note}, kDropCancelled,
       {true, L"egg-named.zip", 1, false, false}, Fixture(L"egg-named.zip"), {}, {}},
      {"ALZ by signature", Fixture(L"signed.alz"), true, L"", {note}, kDropCancelled,
       {true, L"signed.alz", 1, false, false}, Fixture(L"signed.alz"), {}, {}},
      {"before the listing has finished", zip, false, L"", {note}, kDropCancelled, {true, L"docs.zip", 1, false, false},
       zip, {}, {}},
      {"another archive on an open one, opened", zip, true, L"", {tar}, kDropOpen, {true, L"docs.zip", 1, true, true},
       tar, {}, {}},
      {"one archive, none open: opened at once", L"", false, L"", {sevenZip}, kDropCancelled, {}, sevenZip, {}, {}},
      {"two archives, none open: a new archive of both", L"", false, L"", {zip, sevenZip}, kDropCancelled, {}, L"",
       {zip, sevenZip}, {}},
  };

  // The fakes hold these by reference, so they are declared outside the steps and live until the
  // window's run has ended.
  Asked asked;
  std::vector<std::wstring> compressed, added;
  bool compressAtTop = false;
  ArchiveCommandSeams seams;
  // Tells the fake question which answer to give; the first step of a case sets it before the drop
  // is posted.
  const Case* current = nullptr;
  seams.askDropAction = [&](HWND, const std::wstring& openName, std::int32_t count, bool offerOpen, bool offerAdd) {
    asked = {true, openName, count, offerOpen, offerAdd};
    return current->answer;
  };
  seams.compress = [&](const std::vector<std::wstring>& paths, bool createNew, const std::wstring&,
                       const std::wstring&, HWND, const std::wstring&) {
    compressed = paths;
    compressAtTop = createNew;
    // Checked inside the fake because the window is disabled only while the call lasts; by the
    // checking step it is enabled again.
    EXPECT_FALSE(IsWindowEnabled(MainWindow())) << "the window waits for the dialog";
    return CompressOutcome{};  // cancelled
  };
  seams.addFiles = [&](const MainWindowState&, const std::vector<std::wstring>& files) {
    added = files;
    EXPECT_FALSE(IsWindowEnabled(MainWindow())) << "nothing starts from the window while files go in";
    // The answer AddFilesToArchive also gives when nothing was added.
    return false;
  };
  SetArchiveCommandSeams(seams);

  std::vector<UiScript::Step> steps;
  for (const Case& c : cases) {
    // The address is that of the array element, not of the copy the lambda holds, so current stays
    // valid in the steps that follow.
    steps.push_back([&, c, entry = &c] {
      current = entry;
      asked = {};
      compressed.clear();
      added.clear();
      compressAtTop = false;
      if (c.open.empty()) {
        // Both the path and the listing go, or the archive left by the case before would still
        // count as open.
        State().archivePath.clear();
        State().root.reset();
      } else {
        PretendOpen(c.open, c.listed, c.password);
      }
      PostMessageW(MainWindow(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(c.dropped)), 0);
      return true;
    });
    steps.push_back([&, c] {
      // Posted behind the drop: the drop has been handled.
      PostMessageW(MainWindow(), WM_NULL, 0, 0);
      return true;
    });
    steps.push_back([&, c] {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(asked.asked, c.expected.asked);
      if (c.expected.asked) {
        EXPECT_EQ(asked.openName, c.expected.openName);
        EXPECT_EQ(asked.count, c.expected.count);
        EXPECT_EQ(asked.offerOpen, c.expected.offerOpen);
        EXPECT_EQ(asked.offerAdd, c.expected.offerAdd);
      }
      EXPECT_EQ(State().archivePath, c.opened);
      EXPECT_EQ(compressed, c.compressed);
      if (!c.compressed.empty()) EXPECT_TRUE(compressAtTop) << "a new archive, not an addition";
      EXPECT_EQ(added, c.added);
      EXPECT_TRUE(IsWindowEnabled(MainWindow()));
      // True where the drop itself opened an archive: by the answer, or at once without a
      // question. The locked.7z case keeps its archive open and so rightly keeps its password.
      if (c.answer == kDropOpen || (!c.expected.asked && !c.opened.empty())) {
        EXPECT_TRUE(State().password.empty()) << "another archive's password is not known";
      }
      return true;
    });
    // Whatever the drop opened is listed before the next case.
    steps.push_back([] { return !State().loaderThread; });
  }
  EXPECT_EQ(RunMainWindowWith(steps), 0);
}

// What the window reads from a drop: every name of a large selection in
// order, ANSI names, no name of length 0, and nothing at all from a block
// that would lead a reader past its end. With no archive open, the names
// go to the new-archive dialog as read.
TEST_F(WindowCommands, DroppedSelectionsAreReadWhole) {
  // Enough names to show up a fixed limit or a buffer that is too small.
  const std::vector<std::wstring> many = ManyDropNames(std::wstring(L"C:\\선택"), 100000);
  // The byte E9 means different characters in different ANSI code pages, so the expected name is
  // converted with the running system's page instead of being written out.
  const std::string ansiName = "C:\\ansi\\caf\xE9.txt";
  // One name with its own terminator but without the second zero that ends the list, so a reader
  // looking for that zero would run off the block.
  DropBytes unterminated = WideDropBlock(std::wstring(L"C:\\a.txt") + L'\0');
  DropBytes namesPastEnd = WideDropBlock(DropListOf<std::wstring>({L"C:\\a.txt", L"C:\\b.txt"}));
  // The first four bytes of a DROPFILES header give the offset of the names. 1 << 20 is 1,048,576,
  // far beyond a block of two short names.
  PutLittle32(namesPastEnd, 0, 1u << 20);
  struct Case {
    const char* what;
    DropBytes block;
    std::vector<std::wstring> compressed;  // empty: nothing happens
  };
  // The name of length 0 comes first on purpose: a reader that takes it for the end of the list
  // would lose the two names behind it. The last block has 12 bytes where a DROPFILES header needs
  // 20.
  const Case cases[] = {
      {"100,000 names", WideDropBlock(DropListOf(many)), many},
      {"ANSI names", AnsiDropBlock(DropListOf<std::string>({"C:\\ansi\\one.txt", ansiName})),
       {L"C:\\ansi\\one.txt", FromAnsiCodePage(ansiName)}},
      {"a first name of length 0",
       WideDropBlock(std::wstring(1, L'\0') + DropListOf<std::wstring>({L"C:\\x.txt", L"C:\\y.txt"})),
       {L"C:\\x.txt", L"C:\\y.txt"}},
      {"a list without its second terminator", unterminated, {}},
      {"names past the end of the block", namesPastEnd, {}},
      {"a block shorter than its header", DropBytes(12, 0), {}},
  };

  std::vector<std::wstring> compressed;
  bool asked = false;
  ArchiveCommandSeams seams;
  seams.askDropAction = [&](HWND, const std::wstring&, std::int32_t, bool, bool) {
    asked = true;
    return kDropCancelled;
  };
  seams.compress = [&](const std::vector<std::wstring>& paths, bool, const std::wstring&, const std::wstring&, HWND,
                       const std::wstring&) {
    compressed = paths;
    return CompressOutcome{};  // cancelled
  };
  SetArchiveCommandSeams(seams);

  std::vector<UiScript::Step> steps;
  for (const Case& c : cases) {
    steps.push_back([&, entry = &c] {
      // Emptied before each drop, so that a refused block shows as an empty list and not as the
      // names of the case before.
      compressed.clear();
      asked = false;
      State().archivePath.clear();
      State().root.reset();
      PostMessageW(MainWindow(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeRawDrop(entry->block)), 0);
      return true;
    });
    steps.push_back([] {
      PostMessageW(MainWindow(), WM_NULL, 0, 0);  // behind the drop
      return true;
    });
    steps.push_back([&, entry = &c] {
      SCOPED_TRACE(entry->what);
      EXPECT_FALSE(asked);
      EXPECT_EQ(compressed.size(), entry->compressed.size());
      // Stops at the first difference, so a fault in the large selection reports one name and not
      // 100,000. The loop is bounded by the shorter list because the size check above does not end
      // the step.
      for (std::size_t k = 0; k < compressed.size() && k < entry->compressed.size(); ++k)
        if (compressed[k] != entry->compressed[k]) {
          ADD_FAILURE() << "name " << k << ": " << Narrow(compressed[k]) << " for " << Narrow(entry->compressed[k]);
          break;
        }
      EXPECT_TRUE(State().archivePath.empty());
      return true;
    });
  }
  EXPECT_EQ(RunMainWindowWith(steps), 0);
}

// Rename and delete are replaced by functions that only count, then commands 114 and 124 are sent
// on three read-only archives. The refusal must appear in the status bar with the count still 0;
// the unsupported format is refused in a box instead.
TEST_F(WindowCommands, ReadOnlyAndUnsupportedRefusals) {
  OperationsTable table;
  int engineCalls = 0;
  // The lambdas below capture nothing, so they reach the counter through a static pointer, which
  // is set again on each run of the test.
  static int* calls = nullptr;
  calls = &engineCalls;
  table.renameEntry = [](const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&,
                         std::wstring*, const RewriteWatch&) {
    ++*calls;
    return std::wstring(L"refused");
  };
  table.deleteEntries = [](const std::wstring&, const std::wstring&, const std::vector<std::wstring>&,
                           std::wstring*, const RewriteWatch&) {
    ++*calls;
    return DeleteOutcome{L"refused", 0};
  };
  InstallOperations(table);
  BoxWatchdog boxes;
  const std::wstring readOnly = Translate(L"이 압축 파일(.egg·.alz)은 읽기 전용입니다 — 풀기만 됩니다.");

  std::vector<UiScript::Step> steps;
  for (const wchar_t* archive : {L"signed.egg", L"signed.alz", L"egg-named.zip"}) {
    for (WPARAM command : {WPARAM{114}, WPARAM{124}}) {
      steps.push_back([archive, command] {
        PretendOpen(Fixture(archive), true);
        // All six pairs of archive and command expect the same words, so text left by the pair
        // before would pass for a fresh refusal.
        SendMessageW(State().status, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(L""));
        // Sent, not posted: the command has been handled when the step returns, and the next step
        // can read the status bar at once.
        SendMessageW(MainWindow(), WM_COMMAND, command, 0);
        return true;
      });
      steps.push_back([&, archive] {
        SCOPED_TRACE(Narrow(archive));
        EXPECT_EQ(StatusText(), readOnly);
        return true;
      });
    }
  }
  // The name decides nothing: a ZIP named .alz is no read-only archive.
  steps.push_back([] {
    PretendOpen(Fixture(L"zipped.alz"), true);
    EXPECT_FALSE(IsReadOnlyArchive(State()));
    // The same extension as the file above with the opposite answer, so the content must have
    // decided.
    PretendOpen(Fixture(L"signed.alz"), true);
    EXPECT_TRUE(IsReadOnlyArchive(State()));
    return true;
  });
  steps.push_back([] {
    PretendOpen(Fixture(L"other.rar"), true);
    // This refusal is a box, so the command is handed to RunSoon and the next step waits until the
    // watchdog has seen it.
    RunSoon([] { AddFilesCommand(State()); });
    return true;
  });
  steps.push_back([&] { return !boxes.seen.empty(); });
  EXPECT_EQ(RunMainWindowWith(steps), 0);
  EXPECT_EQ(engineCalls, 0) << "a read-only archive never reaches the engine from these commands";
  // Nothing clears the list in this test, so one box also means that the six refusals above raised
  // none. It is an ASSERT because the lines below index the first element.
  ASSERT_EQ(boxes.seen.size(), 1u) << Narrow(boxes.All());
  EXPECT_EQ(boxes.seen[0].text, Translate(L"이 형식에는 파일 추가가 지원되지 않습니다(zip·7z·tar·tar.zst)."));
  EXPECT_EQ(boxes.seen[0].caption, L"Quorbit Zip");
}

// Each case opens one row and ends either in a path handed to the fake shell or in a box. The
// first three must hand over a file with the right bytes; the last three must hand over nothing
// and leave no folder behind.
TEST_F(WindowCommands, OpenInsideOpensOnlyTheRegularFileItWrote) {
  // A folder of the test's own, so that the counts of qbv*.tmp below are not disturbed by other
  // programs.
  PrivateTempFolder temp;

  std::vector<std::wstring> opened;
  std::string openedBytes;
  bool markLinks = false;
  EntryCommandSeams seams;
  // The bytes are read at the moment of the hand-over, which proves that the file is complete when
  // the shell gets it.
  seams.shellOpen = [&](const std::wstring& path) {
    opened.push_back(path);
    openedBytes = ReadText(path);
  };
  // The system's calls, except that with markLinks every file is a link
  // (Wine creates none).
  const TempCopyFiles system = SystemTempCopyFiles();
  seams.files = system;
  // Calls the copy of the system's functions taken above; going through seams.files.list would
  // call this very lambda again.
  seams.files.list = [&, system](const std::wstring& pattern) {
    std::vector<TempCopyEntry> entries = system.list(pattern);
    if (markLinks)
      for (TempCopyEntry& entry : entries)
        if (!entry.directory) entry.link = true;
    return entries;
  };
  SetEntryCommandSeams(seams);

  struct Case {
    const char* what;
    const wchar_t* archive;
    ListRow row;
    bool asLinks;
    std::string bytes;  // empty: nothing is opened, a box says so
  };
  const Case cases[] = {
      {"a file two levels down", L"docs.zip", {L"docs/sub/c.txt", L"c.txt"}, false, "doc c\n"},
      {"from a 7z", L"docs.7z", {L"docs/a.txt", L"a.txt"}, false, "doc a\n"},
      {"from a tar", L"docs.tar", {L"readme.txt", L"readme.txt"}, false, "read me\n"},
      {"a symbolic link entry", L"link.zip", {L"link.txt", L"link.txt"}, false, ""},
      {"a file the disk shows as a link", L"docs.zip", {L"readme.txt", L"readme.txt"}, true, ""},
      {"an entry the archive lacks", L"docs.zip", {L"missing.txt", L"missing.txt"}, false, ""},
  };
  BoxWatchdog boxes;
  std::vector<UiScript::Step> steps;
  for (const Case& c : cases) {
    steps.push_back([&, c] {
      opened.clear();
      openedBytes.clear();
      boxes.seen.clear();
      markLinks = c.asLinks;
      PretendOpen(Fixture(c.archive), true);
      RunSoon([c] { OpenFileInArchive(State(), c.row); });
      return true;
    });
    steps.push_back([&, c] {
      // Either outcome ends the wait, so a case that goes the wrong way fails in the checks below
      // instead of waiting for something that will not come.
      if (opened.empty() && boxes.seen.empty()) return false;
      SCOPED_TRACE(c.what);
      if (c.bytes.empty()) {
        EXPECT_TRUE(opened.empty()) << "a file was launched";
        EXPECT_EQ(boxes.seen.size(), 1u);
        if (boxes.seen.empty()) return true;
        const std::wstring prefix = FormatTranslated(L"열지 못했습니다: %ls", L"");
        EXPECT_EQ(boxes.seen[0].text.compare(0, prefix.size(), prefix), 0);
        EXPECT_EQ(CountMatching(temp.Path(), L"qbv*.tmp"), 0) << "a folder that handed nothing out is removed";
      } else {
        EXPECT_EQ(opened.size(), 1u);
        if (opened.empty()) return true;
        EXPECT_EQ(openedBytes, c.bytes);
        // The 4 added to the length is for the backslash and "qbv": the file must lie in a folder
        // of that prefix directly under the temporary folder.
        EXPECT_EQ(opened[0].compare(0, temp.Path().size() + 4, temp.Path() + L"\\qbv"), 0)
            << Narrow(opened[0]);
        EXPECT_TRUE(boxes.seen.empty());
        EXPECT_EQ(CountMatching(temp.Path(), L"qbv*.tmp"), 1) << "the opened file's folder stays";
        // The search starts behind the separator that follows the temporary path, so it finds the
        // end of the qbv folder's name. With C:\t and C:\t\qbv1.tmp\c.txt it starts at 5, finds 13
        // and removes C:\t\qbv1.tmp. Without this the next case would count the folder too.
        RemoveTree(opened[0].substr(0, opened[0].find(L'\\', temp.Path().size() + 1)));
      }
      EXPECT_TRUE(IsWindowEnabled(MainWindow()));
      return true;
    });
  }
  EXPECT_EQ(RunMainWindowWith(steps), 0);
}

}  // namespace
}  // namespace qbzip
