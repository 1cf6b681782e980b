// The main window's commands on the list's entries, in the real window with
// the real engine: deleting and renaming rows (what they leave is checked
// with bsdtar and 7zz by window_commands_tools_check.sh), and the context
// menu's items and commands.
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/translator.h"
#include "desktop/integration/integration_services.h"
#include "desktop/jobs/archive_recognition.h"
#include "desktop/jobs/operations_table.h"
#include "desktop/tests/window_commands_support.h"
#include "desktop/window/stored_names.h"
#include "desktop/window/command_rules.h"
#include "desktop/window/entry_commands.h"
#include "desktop/window/entry_list.h"

namespace qbzip {
namespace {

using namespace qbzip::testing;

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class ListCommands : public WindowCommands {};

// Opens `path` in the window and waits for its listing; then `folder` shown.
std::vector<UiScript::Step> OpenAndShow(const std::wstring& path, const std::wstring& folder = L"") {
  // A step that returns false is tried again later, and true moves on to the next one. The lambdas
  // copy path and folder because they run long after this function has returned.
  return {[path] {
            OpenArchive(State(), path);
            return true;
          },
          [path, folder] {
            if (!ListingShown(path)) return false;
            // Setting the folder alone changes nothing on screen; RefreshList rebuilds the rows
            // from it, and later steps select those rows by name.
            State().currentFolder = folder;
            RefreshList(State());
            return true;
          }};
}

void Append(std::vector<UiScript::Step>& steps, std::vector<UiScript::Step> more) {
  for (UiScript::Step& step : more) steps.push_back(std::move(step));
}

// The whole list of steps is built first and runs only inside RunMainWindowWith. DeleteSelected
// goes through RunSoon because it waits for its question box; the step that starts it returns at
// once, and the steps after it poll for the box or the status text.
TEST_F(ListCommands, DeleteAsksThenRewrites) {
  InstallOperations(ProgramOperations());
  struct Case {
    const char* what;
    const wchar_t* fixture;
    const wchar_t* copy;  // left for the tools check
    std::wstring folder;
    std::vector<std::wstring> rows;
    std::wstring description;
  };
  // A single row is described by its name in corner brackets, several rows by their count, so the
  // tar case with three rows expects the text for 3 items.
  const Case cases[] = {
      {"one file of a zip", L"docs.zip", L"deleted-file.zip", L"", {L"readme.txt"}, L"\u300Creadme.txt\u300D"},
      {"one folder of a 7z", L"docs.7z", L"deleted-folder.7z", L"", {L"docs"}, L"\u300Cdocs\u300D"},
      {"three rows of a tar", L"docs.tar", L"deleted-three.tar", L"docs", {L"a.txt", L"b.txt", L"sub"},
       FormatTranslated(L"%ls개 항목", L"3")},
  };
  BoxWatchdog boxes;
  std::wstring statusAfter;
  std::vector<UiScript::Step> steps;
  for (const Case& c : cases) {
    // The copy is made and its bytes are read while the steps are being built, before the window
    // opens anything. This gives the Cancel check its baseline. Both strings belong to one turn of
    // the loop, so the steps capture them by value.
    const std::wstring archive = ToolsCopy(c.fixture, c.copy);
    const std::string before = ReadText(archive);
    Append(steps, OpenAndShow(archive, c.folder));
    // Cancel first: the question, Cancel its default, the archive as it was.
    steps.push_back([&, c] {
      boxes.seen.clear();
      boxes.answer = IDCANCEL;
      EXPECT_TRUE(SelectRows(c.rows));
      RunSoon([&] { DeleteSelected(State()); });
      return true;
    });
    // Waits until the watchdog has recorded the question. Comparing the whole file, not just the
    // listing, also catches a rewrite that would leave the same names.
    steps.push_back([&, c, archive, before] {
      if (boxes.seen.empty()) return false;
      SCOPED_TRACE(c.what);
      const std::wstring expected = FormatTranslated(
          L"%ls 을(를) 압축 파일에서 지웁니다.\n폴더를 골랐다면 그 안의 파일까지 전부 지워집니다.\n\n되돌릴 수 없습니다. 계속할까요?",
          c.description.c_str());
      EXPECT_EQ(boxes.seen[0].text, expected);
      EXPECT_EQ(boxes.seen[0].caption, Translate(L"Quorbit Zip — 삭제"));
      EXPECT_EQ(boxes.seen[0].defaultButton, IDCANCEL);
      EXPECT_EQ(ReadText(archive), before) << "Cancel leaves the archive as it was";
      return true;
    });
    // Clearing the recorded boxes makes the count below cover this run alone. The status text
    // serves as the signal for the end: it is emptied here and filled only once DeleteSelected has
    // returned.
    steps.push_back([&, c] {
      boxes.seen.clear();
      boxes.answer = IDOK;
      statusAfter.clear();
      EXPECT_TRUE(SelectRows(c.rows));
      RunSoon([&] {
        DeleteSelected(State());
        statusAfter = StatusText();
      });
      return true;
    });
    steps.push_back([&, c, archive] {
      if (statusAfter.empty()) return false;
      SCOPED_TRACE(c.what);
      EXPECT_EQ(statusAfter, FormatTranslated(L"%ls 을(를) 지웠습니다.", c.description.c_str()));
      EXPECT_EQ(boxes.seen.size(), 1u) << "no box beyond the question\n" << Narrow(boxes.All());
      return true;
    });
    // A deletion starts a new reading of the archive. The next check, and the next case's opening,
    // must wait for it.
    steps.push_back([archive] { return ListingShown(archive); });
    steps.push_back([c] {
      SCOPED_TRACE(c.what);
      // Only the tar case gives this weight, since it deletes from inside docs; the other two are
      // at the top level all along.
      EXPECT_TRUE(State().currentFolder.empty()) << "reloaded at the top level";
      return true;
    });
  }
  // The slot's other outcomes, the engine's part faked: warnings give a box,
  // then the result with its note; a run failing after the first ones did
  // delete gives a box that says how many went. Either way what is gone is
  // gone, so the archive is read again.
  using DeleteSlot = DeleteOutcome (*)(const std::wstring&, const std::wstring&, const std::vector<std::wstring>&,
                                       std::wstring*, const RewriteWatch&);
  // The slot is a plain function pointer, so a fake must be a lambda without captures and can work
  // only with its arguments.
  struct Faked {
    const char* what;
    DeleteSlot slot;
    std::vector<std::wstring> rows;
    std::wstring status, box;
  };
  // An outcome holds the error text, empty on success, and the number of entries deleted. The
  // second fake returns an error with 1 while two rows are selected, so both the status and the
  // box must say that 1 of 2 went.
  const Faked faked[] = {
      {"warnings",
       [](const std::wstring&, const std::wstring&, const std::vector<std::wstring>& entries, std::wstring* warnings,
          const RewriteWatch&) {
         *warnings = L"[warn] kept a link as it was";
         return DeleteOutcome{L"", entries.size()};
       },
       {L"readme.txt"},
       FormatTranslated(L"%ls 을(를) 지웠습니다.", L"\u300Creadme.txt\u300D") + Translate(L" (알림 있음)"),
       FormatTranslated(L"%ls 을(를) 지웠습니다.\n\n다만 알릴 것이 있습니다:\n%ls", L"\u300Creadme.txt\u300D",
                        L"[warn] kept a link as it was")},
      {"a later run fails",
       [](const std::wstring&, const std::wstring&, const std::vector<std::wstring>&, std::wstring*,
          const RewriteWatch&) { return DeleteOutcome{L"the disk is full", 1}; },
       {L"docs", L"readme.txt"},
       FormatTranslated(L"%ls개 가운데 %ls개를 지운 뒤 멈췄습니다: %ls", L"2", L"1", L"the disk is full"),
       FormatTranslated(L"%ls개 가운데 %ls개를 지운 뒤 멈췄습니다: %ls", L"2", L"1", L"the disk is full")},
  };
  for (const Faked& f : faked) {
    // The case before may still be reading its archive again. Starting earlier would let that
    // listing replace the names planted in the next step.
    steps.push_back([] { return !State().loaderThread; });
    steps.push_back([&, f] {
      // Starts from the program's own table and swaps only the deletion, so the reading that
      // follows is the real one.
      OperationsTable table = ProgramOperations();
      table.deleteEntries = f.slot;
      InstallOperations(table);
      boxes.seen.clear();
      statusAfter.clear();
      PretendOpen(Fixture(L"docs.zip"), true);
      // Not the archive's names: they come back only when it is read again.
      State().entryNames = {L"docs/a.txt"};
      // The index is derived from entryNames and has to be rebuilt whenever they are replaced,
      // before the rows are refreshed.
      State().storedNames = IndexStoredNames(State().entryNames);
      RefreshList(State());
      EXPECT_TRUE(SelectRows(f.rows));
      RunSoon([&] {
        DeleteSelected(State());
        statusAfter = StatusText();
      });
      return true;
    });
    steps.push_back([&, f] {
      if (statusAfter.empty()) return false;
      SCOPED_TRACE(f.what);
      EXPECT_EQ(statusAfter, f.status);
      // The first box is the question, the second the notice. The size is tested again before
      // indexing because a failed EXPECT doesn't stop the step.
      EXPECT_EQ(boxes.seen.size(), 2u) << Narrow(boxes.All());
      if (boxes.seen.size() == 2) EXPECT_EQ(boxes.seen[1].text, f.box);
      return true;
    });
    // One name was planted, so more than one proves that the archive was really read again and
    // that the planted list isn't just still in place.
    steps.push_back([] { return ListingShown(Fixture(L"docs.zip")) && State().entryNames.size() > 1; });
  }
  // Lets the last reading finish before the script runs out of steps.
  steps.push_back([] { return !State().loaderThread; });
  EXPECT_EQ(RunMainWindowWith(steps), 0);
}

TEST_F(ListCommands, RenameInPlace) {
  InstallOperations(ProgramOperations());
  struct Case {
    const char* what;
    const wchar_t* fixture;
    const wchar_t* copy;
    const wchar_t* row;
    int selectedEnd;       // where the edit's first selection ends
    const wchar_t* typed;  // what the user types
    std::wstring status;   // status part 0 right after
    bool changes;
  };
  // In the first case two leading spaces and the trailing ". ." all go, leaving renamed.txt. The
  // first selection stops before the extension, at 6 for readme.txt and 5 for notes.txt, but
  // covers the whole folder name docs, at 4.
  const Case cases[] = {
      {"trailing dots and spaces go", L"docs.zip", L"renamed-file.zip", L"readme.txt", 6, L"  renamed.txt. .",
       FormatTranslated(L"이름을 바꿨습니다: %ls", L"renamed.txt"), true},
      {"a folder and everything below it", L"docs.7z", L"renamed-folder.7z", L"docs", 4, L"papers",
       FormatTranslated(L"이름을 바꿨습니다: %ls", L"papers"), true},
      {"a name that is taken", L"docs.tar", L"renamed-taken.tar", L"notes.txt", 5, L"readme.txt",
       FormatTranslated(L"이름을 바꾸지 못했습니다: %ls", L""), false},
  };
  std::vector<UiScript::Step> steps;
  std::wstring statusAfter;
  for (const Case& c : cases) {
    const std::wstring archive = ToolsCopy(c.fixture, c.copy);
    const std::string before = ReadText(archive);
    Append(steps, OpenAndShow(archive));
    steps.push_back([&, c] {
      EXPECT_TRUE(SelectRows({c.row}));
      SendMessageW(MainWindow(), WM_COMMAND, 124, 0);
      return true;
    });
    // The list has no edit control until the rename command has opened one, so a null handle means
    // try again.
    steps.push_back([&, c, archive, before] {
      HWND edit = reinterpret_cast<HWND>(SendMessageW(State().list, LVM_GETEDITCONTROL, 0, 0));
      if (edit == nullptr) return false;
      SCOPED_TRACE(c.what);
      EXPECT_EQ(WindowText(edit), c.row);
      DWORD start = 0, end = 0;
      SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
      EXPECT_EQ(start, 0u);
      EXPECT_EQ(static_cast<int>(end), c.selectedEnd);
      SetWindowTextW(edit, c.typed);
      // SendMessageW returns only after Enter has been handled, which is why the status text can
      // be read on the very next line without another step.
      SendMessageW(edit, WM_KEYDOWN, VK_RETURN, 0);
      statusAfter = StatusText();
      if (c.changes) {
        EXPECT_EQ(statusAfter, c.status);
      } else {
        // The expected text was formatted with an empty reason, so it serves as a prefix. The
        // status must begin with it and be longer, and the archive must keep its bytes.
        EXPECT_EQ(statusAfter.compare(0, c.status.size(), c.status), 0) << Narrow(statusAfter);
        EXPECT_GT(statusAfter.size(), c.status.size()) << "the engine says why";
        EXPECT_EQ(ReadText(archive), before);
      }
      return true;
    });
    // Holds for the refused name as well: the next case may open its archive only once no loader
    // is running and this listing is in place.
    steps.push_back([archive] { return !State().loaderThread && ListingShown(archive); });
  }
  EXPECT_EQ(RunMainWindowWith(steps), 0);
}

TEST_F(ListCommands, ContextMenuItemsAndCommands) {
  struct Calls {
    std::vector<std::vector<std::wstring>> extractSelected;
    std::vector<std::pair<std::wstring, std::vector<std::wstring>>> extractTo;
    int here = 0, toFolder = 0;
    bool windowWasDisabled = false;
  };
  // Static because the table's slots take lambdas without captures, which can reach a static local
  // but not an ordinary one. It outlives the test body, so it is reset on the next line for runs
  // that repeat the test in one process.
  static Calls calls;
  calls = {};
  OperationsTable table;
  table.extractSelected = [](const std::wstring&, const std::wstring&, const std::vector<std::wstring>& entries,
                             HWND) {
    calls.extractSelected.push_back(entries);
    // Has to be noted during the call, since the window is enabled again by the time the next step
    // looks.
    calls.windowWasDisabled = !IsWindowEnabled(MainWindow());
    return std::int32_t{0};
  };
  table.extractEntriesTo = [](const std::wstring&, const std::wstring&, const std::wstring& destination,
                              const std::vector<std::wstring>& entries) {
    calls.extractTo.push_back({destination, entries});
    return std::int32_t{0};
  };
  table.extractHere = [](const std::wstring&, const std::wstring&) {
    ++calls.here;
    return std::int32_t{0};
  };
  table.extractToArchiveFolder = [](const std::wstring&, std::wstring) {
    ++calls.toFolder;
    return std::int32_t{0};
  };
  InstallOperations(table);

  struct ShownItem {
    int id;
    std::wstring text;
    bool greyed;
  };
  std::vector<ShownItem> shown;
  int choice = 0;
  int menusShown = 0;
  POINT shownAt{};
  EntryCommandSeams seams;
  // Takes the place of the menu on screen: it copies what the menu holds while the handle is
  // valid, then returns choice as if the user had picked that command. It returns at once, so no
  // step can hang in a menu loop.
  seams.chooseMenuCommand = [&](HMENU menu, POINT at, HWND owner) {
    EXPECT_EQ(owner, MainWindow());
    ++menusShown;
    shownAt = at;
    shown.clear();
    for (int k = 0; k < GetMenuItemCount(menu); ++k) {
      wchar_t text[128] = {};
      GetMenuStringW(menu, k, text, 128, MF_BYPOSITION);
      const UINT state = GetMenuState(menu, k, MF_BYPOSITION);
      shown.push_back({static_cast<int>(GetMenuItemID(menu, k)), text, (state & MF_GRAYED) != 0});
    }
    return choice;
  };
  SetEntryCommandSeams(seams);
  // Separators have no text and become 0, so comparing the list also checks where the groups begin
  // and end.
  auto ids = [&] {
    std::vector<int> out;
    for (const ShownItem& item : shown) out.push_back(item.text.empty() ? 0 : item.id);
    return out;
  };

  BoxWatchdog boxes;
  const std::wstring archive = Fixture(L"docs.zip");
  std::vector<UiScript::Step> steps;
  Append(steps, OpenAndShow(archive));
  steps.push_back([&] {
    SelectRows({});
    choice = kContextExtract;
    RunSoon([] { ShowListContextMenu(State()); });
    return true;
  });
  steps.push_back([&] {
    if (calls.extractSelected.empty()) return false;
    // With no row selected, items 1 and 3 and one separator are absent. The indexes below are menu
    // positions that count separators: 1, 6, 7 and 10 hold the items 2, 5, 4 and 8.
    EXPECT_EQ(ids(), (std::vector<int>{9, 2, 11, 10, 0, 6, 5, 4, 0, 7, 8, 0, 12}));
    EXPECT_TRUE(shown[1].greyed && shown[6].greyed && shown[7].greyed && shown[10].greyed)
        << "no row: items 2, 5 and 4 greyed, and 8 at the top";
    EXPECT_EQ(shown[0].text, Translate(L"압축 풀기…"));
    EXPECT_TRUE(calls.extractSelected[0].empty()) << "the whole archive";
    EXPECT_TRUE(calls.windowWasDisabled);
    EXPECT_TRUE(IsWindowEnabled(MainWindow()));
    return true;
  });
  // Goes into docs so that the row's text and the entry's name differ: the row reads a.txt, and
  // the extraction must be handed docs/a.txt.
  Append(steps, OpenAndShow(archive, L"docs"));
  steps.push_back([&] {
    EXPECT_TRUE(SelectRows({L"a.txt"}));
    choice = kContextToDesktop;
    RunSoon([] { ShowListContextMenu(State()); });
    return true;
  });
  steps.push_back([&] {
    if (calls.extractTo.empty()) return false;
    EXPECT_EQ(ids(), (std::vector<int>{9, 2, 11, 10, 0, 1, 3, 0, 6, 5, 4, 0, 7, 8, 0, 12}));
    EXPECT_EQ(shown[5].text, Translate(L"실행\tEnter"));
    for (const ShownItem& item : shown)
      if (!item.text.empty()) EXPECT_FALSE(item.greyed) << Narrow(item.text);  // separators aside
    EXPECT_EQ(calls.extractTo[0].second, (std::vector<std::wstring>{L"docs/a.txt"}));
    wchar_t desktop[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktop);
    // Compared in lower case because Windows paths don't depend on case and the two may be spelled
    // differently.
    EXPECT_EQ(ToLowerCopy(calls.extractTo[0].first), ToLowerCopy(desktop));
    return true;
  });
  steps.push_back([&] {
    choice = kContextTest;
    // Empties the record so that the first box seen is the test command's own result.
    boxes.seen.clear();
    RunSoon([] { ShowListContextMenu(State()); });
    return true;
  });
  steps.push_back([&] {
    if (boxes.seen.empty()) return false;
    EXPECT_EQ(boxes.seen[0].text, Translate(L"검사 완료 — 손상 없음"));
    return true;
  });
  steps.push_back([&] {
    choice = kContextSelectAll;
    RunSoon([] { ShowListContextMenu(State()); });
    return true;
  });
  steps.push_back([&] {
    // The menu runs from a timer of its own: wait for its command to be done.
    if (SendMessageW(State().list, LVM_GETSELECTEDCOUNT, 0, 0) != static_cast<LRESULT>(State().rows.size()))
      return false;
    choice = kContextExtractHere;
    RunSoon([] { ShowListContextMenu(State()); });
    return true;
  });
  steps.push_back([&] {
    if (calls.here == 0) return false;
    choice = kContextExtractToFolder;
    RunSoon([] { ShowListContextMenu(State()); });
    return true;
  });
  steps.push_back([&] { return calls.toFolder == 1; });
  // The keyboard's menu (Shift+F10, the menu key) opens below the focused
  // row; a right click's WM_CONTEXTMENU is left to NM_RCLICK.
  steps.push_back([&] {
    // Replaces the selection of all rows left by the earlier step, so that the menu belongs to one
    // focused row.
    EXPECT_TRUE(SelectRows({L"a.txt"}));
    choice = 0;
    menusShown = 0;
    const int focused = static_cast<int>(SendMessageW(State().list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
    // LVM_GETITEMRECT reads from the left field which part of the item is wanted, so LVIR_BOUNDS
    // goes in there before the call and is overwritten by the answer.
    RECT row{LVIR_BOUNDS, 0, 0, 0};
    EXPECT_GE(focused, 0);
    SendMessageW(State().list, LVM_GETITEMRECT, static_cast<WPARAM>(focused), reinterpret_cast<LPARAM>(&row));
    // The menu's position is in screen coordinates, while the list reports its rows in its own, so
    // both corners are converted before they are compared.
    MapWindowPoints(State().list, nullptr, reinterpret_cast<POINT*>(&row), 2);
    // An lParam of -1 marks a menu asked for from the keyboard. It is sent directly, without
    // RunSoon, because the replaced chooser returns at once and the count can be read straight
    // after.
    SendMessageW(MainWindow(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(State().list), -1);
    EXPECT_EQ(menusShown, 1);
    EXPECT_EQ(ids(), (std::vector<int>{9, 2, 11, 10, 0, 1, 3, 0, 6, 5, 4, 0, 7, 8, 0, 12})) << "the row's menu";
    // In a mirrored window the converted left edge can be the larger one. The parentheses around
    // std::min and std::max keep the macros of windows.h from expanding.
    const int left = (std::min)(row.left, row.right), right = (std::max)(row.left, row.right);
    EXPECT_TRUE(shownAt.x >= left && shownAt.x <= right && shownAt.y == row.bottom)
        << "at " << shownAt.x << "," << shownAt.y << " for a row " << left << ".." << right << " x .." << row.bottom;
    // The same message with a mouse position must open nothing, so the count stays at 1.
    SendMessageW(MainWindow(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(State().list), MAKELPARAM(20, 20));
    EXPECT_EQ(menusShown, 1) << "no second menu for a click";
    return true;
  });
  EXPECT_EQ(RunMainWindowWith(steps), 0);
}

// Enter in the list: into a folder, up through "..", and a file opened by
// the name the archive stores it under ("docs//a.txt" sits at docs/a.txt).
TEST_F(ListCommands, EnterOpensFoldersAndFiles) {
  PrivateTempFolder temp;
  std::vector<std::wstring> opened;
  std::string openedBytes;
  EntryCommandSeams seams;
  // Records the path and reads the file within the call, while the file is certain to be there,
  // instead of launching a program.
  seams.shellOpen = [&](const std::wstring& path) {
    opened.push_back(path);
    openedBytes = ReadText(path);
  };
  SetEntryCommandSeams(seams);
  // Selects the row and builds the notification a list view sends to its parent for Enter. It
  // carries no item, so the window has to act on the list's own selection and focus.
  auto focus = [](const std::wstring& name) {
    EXPECT_TRUE(SelectRows({name}));
    NMLVKEYDOWN key{};
    key.hdr.hwndFrom = State().list;
    key.hdr.idFrom = kListId;
    key.hdr.code = LVN_KEYDOWN;
    key.wVKey = VK_RETURN;
    return key;
  };
  const std::wstring archive = Fixture(L"doubled.tar");
  std::vector<UiScript::Step> steps = OpenAndShow(archive);
  steps.push_back([&] {
    NMLVKEYDOWN key = focus(L"docs");
    SendMessageW(MainWindow(), WM_NOTIFY, kListId, reinterpret_cast<LPARAM>(&key));
    EXPECT_EQ(State().currentFolder, L"docs");
    EXPECT_NE(ItemOfRow(L"a.txt"), -1);
    // Item 0 is "..": Enter goes up.
    LVITEMW first{};
    // Only the state bits named in the mask are changed. Moving selection and focus to item 0 is
    // what makes the same key message go up a folder instead of into one.
    first.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    first.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(State().list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&first));
    key.hdr.code = LVN_KEYDOWN;
    SendMessageW(MainWindow(), WM_NOTIFY, kListId, reinterpret_cast<LPARAM>(&key));
    EXPECT_EQ(State().currentFolder, L"");
    return true;
  });
  steps.push_back([&] {
    State().currentFolder = L"docs";
    RefreshList(State());
    NMLVKEYDOWN key = focus(L"a.txt");
    PostMessageW(MainWindow(), WM_NULL, 0, 0);
    // The notification is copied into the lambda because the local one is gone when it runs. The
    // next step then polls for the recorded path.
    RunSoon([key]() mutable { SendMessageW(MainWindow(), WM_NOTIFY, kListId, reinterpret_cast<LPARAM>(&key)); });
    return true;
  });
  steps.push_back([&] {
    if (opened.empty()) return false;
    EXPECT_EQ(openedBytes, "doc a\n");
    // The backslash and "qbv" make the 4 extra characters, so only the start of the path is
    // checked and the rest of the folder's name may vary.
    EXPECT_EQ(opened[0].compare(0, temp.Path().size() + 4, temp.Path() + L"\\qbv"), 0) << Narrow(opened[0]);
    return true;
  });
  EXPECT_EQ(RunMainWindowWith(steps), 0);
}

}  // namespace
}  // namespace qbzip
