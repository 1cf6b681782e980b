// The archive browser with the real engine on archives the real tools made
// (make_browse_fixtures.sh): the folder tree as it fills and follows the
// list, the list's rows, cells, order and filter, the status counts, the
// stored names behind a selection, and the password asked once.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "desktop/tests/browser_test_support.h"
#include "desktop/tests/win32_test_support.h"
#include "desktop/window/archive_loading.h"
#include "desktop/window/entry_list.h"
#include "desktop/window/main_window_state.h"

namespace qbzip {
namespace {

using namespace testing_support;
using qbzip::testing::FindOwnWindow;
using Names = std::vector<std::wstring>;

// QB_BROWSE_FIXTURES names the folder and the backslash is added here, so callers pass a bare file
// name.
std::wstring Fixture(const std::wstring& name) {
  return testing::WinePathFromEnvironment("QB_BROWSE_FIXTURES") + L"\\" + name;
}

// Goes from names as the list shows them to names as the archive stores them, the two spellings
// these tests compare. The rows must be in the folder now shown. A name that is missing fails the
// expectation but does not end the step.
Names SelectionOf(MainWindowState& state, const Names& rowNames) {
  std::vector<int> items;
  for (const std::wstring& name : rowNames) {
    const int item = ItemNamed(state, name);
    EXPECT_GE(item, 0) << ::testing::PrintToString(name);
    items.push_back(item);
  }
  SelectListItems(state, items);
  return SelectedEntries(state);
}

// Each step is a function Browse runs in turn; returning false means "not yet" and true moves on,
// so a failed EXPECT still returns true to let the later steps run.
TEST(ArchiveBrowser, ImplicitFoldersFillTheTreeInListingOrderAndFollowTheList) {
  Browse(Fixture(L"implicit.zip"),
         {{"listed", [](MainWindowState& s) { return Listed(s); }},
          {"tree and rows",
           [](MainWindowState& s) {
             wchar_t title[256] = {};
             GetWindowTextW(s.window, title, 256);
             EXPECT_STREQ(title, L"implicit.zip");
             HTREEITEM root = TreeNext(s, nullptr, TVGN_ROOT);
             EXPECT_EQ(TreeText(s, root), L"implicit.zip");
             // The tree and the list order the same folders differently: the tree keeps z, a, m as
             // the archive names them, while the list sorts them to a, m, z and puts the file
             // last.
             EXPECT_EQ(TreeChildren(s, root), (Names{L"z", L"a", L"m"})) << "folders in order of first appearance";
             EXPECT_EQ(TreeChildren(s, TreeItemOf(s, L"a")), (Names{L"b"})) << "the first level is expanded";
             EXPECT_EQ(Column(s, 0), (Names{L"a", L"m", L"z", L"top.txt"})) << "folders first, then by name";
             // Columns are 0 name, 1 compressed size, 2 size, 3 type and 4 date. Row 0 here is the
             // folder a.
             EXPECT_EQ(Cell(s, 0, 3), L"폴더");
             // rfind with position 0 can match only at the start, so this is a prefix test that
             // leaves the archive's own size open. The four folders are z, a, m and a/b, so nested
             // ones count too.
             EXPECT_EQ(StatusText(s).rfind(L"파일 4개 · 폴더 4개 · 압축파일 ", 0), 0u) << StatusText(s);
             EXPECT_NE(StatusText(s).find(L" · 원본 8 B"), std::wstring::npos) << StatusText(s);
             return true;
           }},
          {"entering a/b from the list selects it in the tree",
           [](MainWindowState& s) {
             // Folder paths use "/" with no slash at either end, and the empty string is the top.
             // Setting the path alone shows nothing; RefreshList fills the rows and moves the
             // tree's selection to match.
             s.currentFolder = L"a/b";
             RefreshList(s);
             const HTREEITEM selected = TreeNext(s, nullptr, TVGN_CARET);
             EXPECT_NE(selected, nullptr);
             EXPECT_EQ(selected, TreeItemOf(s, L"a/b"));
             EXPECT_EQ(Column(s, 0), (Names{L"..", L"c.txt"}));
             // The joined text is empty only if all four cells are, so one comparison covers them.
             EXPECT_EQ(Cell(s, 0, 1) + Cell(s, 0, 2) + Cell(s, 0, 3) + Cell(s, 0, 4), L"") << "\"..\" has a name only";
             EXPECT_EQ(Cell(s, 1, 2), L"2");
             EXPECT_NE(Cell(s, 1, 4), L"") << "a date";
             EXPECT_EQ(StatusText(s).rfind(L"파일 4개 · 폴더 4개", 0), 0u) << "counts of the whole archive";
             return true;
           }},
          {"Backspace up to the top",
           [](MainWindowState& s) {
             SendListKey(s, VK_BACK);
             EXPECT_EQ(s.currentFolder, L"a");
             EXPECT_EQ(TreeNext(s, nullptr, TVGN_CARET), TreeItemOf(s, L"a"));
             SendListKey(s, VK_BACK);
             EXPECT_EQ(s.currentFolder, L"");
             // The first two presses go from a/b to a and then to the top. This third one has no
             // parent to go to and must leave the path empty.
             SendListKey(s, VK_BACK);
             EXPECT_EQ(s.currentFolder, L"");
             EXPECT_EQ(TreeNext(s, nullptr, TVGN_CARET), TreeItemOf(s, L""));
             // The four rows are a, m, z and top.txt; the top has no ".." row.
             EXPECT_EQ(ListCount(s), 4);
             return true;
           }}});
}

TEST(ArchiveBrowser, ManyTopLevelFoldersExpandWithinTheBudgetAndTheRestOnDemand) {
  Browse(Fixture(L"folders.zip"),
         {{"listed", [](MainWindowState& s) { return Listed(s); }},
          {"first fill",
           [](MainWindowState& s) {
             // Each opened folder brings its two children, s0 and s1, so 200 opened folders give
             // 400 items and the total is 901. The limit falls between f199 and f200, which the
             // next lines check from both sides.
             EXPECT_EQ(s.pathOfTreeItem.size(), 1u + 500u + 400u) << "the root, its 500 folders, 200 of them opened";
             EXPECT_NE(TreeItemOf(s, L"f199/s1"), nullptr);
             EXPECT_EQ(TreeItemOf(s, L"f200/s0"), nullptr);
             const HTREEITEM later = TreeItemOf(s, L"f200");
             EXPECT_NE(later, nullptr);
             const HTREEITEM placeholder = TreeNext(s, later, TVGN_CHILD);
             EXPECT_NE(placeholder, nullptr) << "a placeholder keeps the button";
             EXPECT_EQ(TreeText(s, placeholder), L"");
             // The placeholder stands for no folder and so has no path. That keeps the map's size
             // equal to the number of real tree items, which the counts in this test rely on.
             EXPECT_EQ(s.pathOfTreeItem.count(placeholder), 0u);
             return true;
           }},
          {"expanding a later folder inserts its children",
           [](MainWindowState& s) {
             // The exact match on s0 and s1 also shows that the placeholder is gone once the real
             // children are in.
             ExpandByUser(s, TreeItemOf(s, L"f321"));
             EXPECT_EQ(TreeChildren(s, TreeItemOf(s, L"f321")), (Names{L"s0", L"s1"}));
             ExpandByUser(s, TreeItemOf(s, L"f321"));  // again: nothing doubles
             EXPECT_EQ(TreeChildren(s, TreeItemOf(s, L"f321")), (Names{L"s0", L"s1"}));
             // Only the two children of f321 are new, 400 + 2. Had the second expansion inserted
             // them again, the map would hold two more.
             EXPECT_EQ(s.pathOfTreeItem.size(), 1u + 500u + 402u);
             return true;
           }},
          {"entering a folder never opened fills the tree on the way",
           [](MainWindowState& s) {
             // f450 lies past the first 200 folders, so s1 has no tree item yet. RefreshList has
             // to insert the children of f450 before it can select one of them.
             s.currentFolder = L"f450/s1";
             RefreshList(s);
             EXPECT_EQ(TreeNext(s, nullptr, TVGN_CARET), TreeItemOf(s, L"f450/s1"));
             EXPECT_EQ(Column(s, 0), (Names{L"..", L"b.txt"}));
             return true;
           }}});
}

TEST(ArchiveBrowser, SelectionsGiveTheStoredNamesOfDotAndAbsoluteEntries) {
  Browse(Fixture(L"dot.tar"),
         {{"listed", [](MainWindowState& s) { return Listed(s); }},
          {"the dot folder",
           [](MainWindowState& s) {
             EXPECT_EQ(Column(s, 0), (Names{L"."}));
             // Selecting a folder gives its own entry and everything below it at any depth,
             // spelled with the "./" of the archive. The shown name "." would match none of these
             // entries.
             EXPECT_EQ(SelectionOf(s, {L"."}), (Names{L"./", L"./sub/", L"./sub/b.txt", L"./a.txt"}));
             s.currentFolder = L".";
             RefreshList(s);
             EXPECT_EQ(Column(s, 0), (Names{L"..", L"sub", L"a.txt"}));
             EXPECT_EQ(Cell(s, 2, 1), L"") << "tar gives no compressed size";
             EXPECT_EQ(SelectionOf(s, {L"a.txt"}), (Names{L"./a.txt"}));
             // Row 2 is a.txt, after ".." and sub.
             EXPECT_EQ(StoredNameOf(s, *RowAt(s, 2)), L"./a.txt");
             SelectListItems(s, {0});
             EXPECT_TRUE(SelectedEntries(s).empty()) << "\"..\" alone is no selection";
             SendListKey(s, 'A');  // without Ctrl: nothing
             SendMessageW(s.window, WM_COMMAND, kCommandSelectAll, 0);
             // A row's path has no closing slash, so the folder is "./sub" here although its
             // stored name is "./sub/".
             EXPECT_EQ(SelectedRows(s), (Names{L"./sub", L"./a.txt"})) << "all rows, never \"..\"";
             return true;
           }}});
  Browse(Fixture(L"abs.tar"),
         {{"listed", [](MainWindowState& s) { return Listed(s); }},
          {"absolute names",
           [](MainWindowState& s) {
             // The leading slash makes no level of its own: docs stands at the top and is entered
             // as "docs", while the stored names keep the slash.
             EXPECT_EQ(Column(s, 0), (Names{L"docs"}));
             EXPECT_EQ(SelectionOf(s, {L"docs"}), (Names{L"/docs/", L"/docs/b/", L"/docs/a.txt", L"/docs/b/c.txt"}))
                 << "a folder of absolute names is not empty (empty would mean the whole archive)";
             s.currentFolder = L"docs";
             RefreshList(s);
             EXPECT_EQ(SelectionOf(s, {L"a.txt"}), (Names{L"/docs/a.txt"})) << "the name the engine knows";
             // Names are gathered row by row, so b gives its own entry and c.txt before a.txt
             // follows. Selecting docs as a whole put a.txt between those two.
             EXPECT_EQ(SelectionOf(s, {L"b", L"a.txt"}), (Names{L"/docs/b/", L"/docs/b/c.txt", L"/docs/a.txt"}));
             return true;
           }}});
}

TEST(ArchiveBrowser, EncryptedHeadersAskOnceThenShowTheFailure) {
  // The steps capture nothing, so what they share is static. Statics outlive one run of the test,
  // hence the reset below before each use.
  static int prompts = 0;
  static std::wstring firstBox, secondBox;
  prompts = 0;
  firstBox.clear();
  secondBox.clear();
  Browse(Fixture(L"locked.7z"),
         {{"the prompt",
           [](MainWindowState&) {
             // The prompt comes up some time after the listing starts, so its absence only means
             // that this step is tried again. The count rises once, when the prompt is found and
             // answered.
             HWND prompt = FindOwnWindow(L"QBZipPwDlg");
             if (prompt == nullptr) return false;
             ++prompts;
             SetWindowTextW(FindWindowExW(prompt, nullptr, L"Edit", nullptr), L"secret");
             SendMessageW(prompt, WM_COMMAND, IDOK, 0);
             return true;
           }},
          {"the error box",
           [](MainWindowState& s) {
             // A prompt that is still up or has come back while the error box is awaited raises
             // the count above one and fails the check at the end.
             if (FindOwnWindow(L"QBZipPwDlg") != nullptr) ++prompts;
             HWND box = MessageBoxUp(L"Quorbit Zip", &firstBox);
             if (box == nullptr) return false;
             EXPECT_EQ(StatusText(s), firstBox) << "the status says it as well";
             SendMessageW(box, WM_COMMAND, IDOK, 0);
             return true;
           }},
          {"reload", [](MainWindowState& s) {
             // F5 waits until the first box has closed; otherwise the last step could take that
             // box for the one the reload brings.
             if (MessageBoxUp(L"Quorbit Zip") != nullptr) return false;
             // The password is kept although the listing failed, which is why the reload has no
             // need to ask.
             EXPECT_EQ(s.password, L"secret");
             SendListKey(s, VK_F5);
             return true;
           }},
          {"the box again, no prompt",
           [](MainWindowState& s) {
             // An unwanted prompt is counted and cancelled rather than left open, so that the step
             // can go on to the box and the final count reports the failure.
             if (FindOwnWindow(L"QBZipPwDlg") != nullptr) {
               ++prompts;
               SendMessageW(FindOwnWindow(L"QBZipPwDlg"), WM_COMMAND, IDCANCEL, 0);
               return false;
             }
             HWND box = MessageBoxUp(L"Quorbit Zip", &secondBox);
             if (box == nullptr) return false;
             // A failed listing leaves no tree of entries and no rows, not even those of an
             // earlier attempt.
             EXPECT_EQ(s.root, nullptr);
             EXPECT_EQ(ListCount(s), 0);
             SendMessageW(box, WM_COMMAND, IDOK, 0);
             return true;
           }}});
  // One prompt over both listings, the first and the reload.
  EXPECT_EQ(prompts, 1);
  EXPECT_EQ(firstBox.rfind(L"열지 못했습니다: ", 0), 0u) << ::testing::PrintToString(firstBox);
  // Lower case on this side lets the search find the word however the engine capitalises it.
  std::wstring lower = firstBox;
  for (wchar_t& c : lower) c = static_cast<wchar_t>(towlower(c));
  EXPECT_NE(lower.find(L"encrypt"), std::wstring::npos) << "the engine's reason";
  EXPECT_EQ(secondBox, firstBox);
}

TEST(ArchiveBrowser, CellsOrderFilterAndCountsOverNamesOfEveryScript) {
  Browse(Fixture(L"names.zip"),
         {{"listed", [](MainWindowState& s) { return Listed(s); }},
          {"rows by name in Korean order",
           [](MainWindowState& s) {
             const Names names = Column(s, 0);
             EXPECT_EQ(names.size(), 11u);
             // A failed EXPECT does not stop the step, so a wrong count leaves here before the
             // rows are used by position. Returning true ends the step instead of repeating it.
             if (names.size() != 11u) return true;
             EXPECT_EQ(Names(names.begin(), names.begin() + 2), (Names{L"bulk", L"폴더"})) << "folders first";
             // A name that is not found gets position 11, past every row, so it fails whenever it
             // stands on the left of a comparison below.
             auto at = [&](const wchar_t* name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
             EXPECT_LT(at(L"zeta.md"), at(L"가.txt")) << "Latin before Hangul";
             EXPECT_LT(at(L"가.txt"), at(L"나-다.txt"));
             EXPECT_LT(at(L"나-다.txt"), at(L"漢.txt")) << "Hanja by its reading (한)";
             EXPECT_LT(at(L"A.txt"), at(L"b.txt"));
             // Nine of the eleven rows are files, so the other 1235 lie inside the two folders:
             // the status counts the whole archive, not the rows.
             EXPECT_EQ(StatusText(s).rfind(L"파일 1244개 · 폴더 2개", 0), 0u) << "not grouped: " << StatusText(s);
             const int big = ItemNamed(s, L"big.bin");
             EXPECT_EQ(Cell(s, big, 2), L"1,234,567") << "sizes as grouped bytes";
             EXPECT_NE(Cell(s, big, 1), L"");
             EXPECT_EQ(Cell(s, big, 3), L"BIN 파일");
             return true;
           }},
          {"sorted by each column",
           [](MainWindowState& s) {
             // Column and sort key are numbered differently: size is column 2 but key 1,
             // compressed size is column 1 but key 4. A newly clicked column starts ascending, and
             // a second click on it turns the direction to -1.
             struct Case {
               int column, key, direction;
             } clicks[] = {{2, 1, 1}, {2, 1, -1}, {1, 4, 1}, {3, 3, 1}, {4, 5, 1}, {4, 5, -1}, {0, 0, 1}};
             for (const Case& c : clicks) {
               ClickColumn(s, c.column);
               EXPECT_EQ(s.sortKey, c.key);
               EXPECT_EQ(s.sortDirection, c.direction);
               const Names names = Column(s, 0);
               // Either order of the two folders passes, since a descending sort may swap them.
               // What must hold in every case is that no file comes before them.
               const bool foldersFirst = (names[0] == L"bulk" || names[0] == L"폴더") &&
                                         (names[1] == L"bulk" || names[1] == L"폴더");
               EXPECT_TRUE(foldersFirst) << c.column << " " << c.direction;
             }
             // The table ended on the name column, so this click starts size afresh in ascending
             // order and the next one reverses it.
             ClickColumn(s, 2);  // size ascending: the largest file last
             EXPECT_EQ(Column(s, 0).back(), L"big.bin");
             ClickColumn(s, 2);
             EXPECT_EQ(Column(s, 0)[2], L"big.bin") << "descending: right after the folders";
             // Back to names ascending, because the filter step compares its rows in that order.
             ClickColumn(s, 0);
             return true;
           }},
          {"filter",
           [](MainWindowState& s) {
             // The new text takes effect during this call, so the rows can be read straight away.
             // The filter is stored in lower case and names are matched without regard to case:
             // "TXT" finds A.txt.
             SetWindowTextW(s.filterBox, L"TXT");
             EXPECT_EQ(s.filterText, L"txt");
             EXPECT_EQ(Column(s, 0), (Names{L"A.txt", L"\u00C4.txt", L"b.txt", L"가.txt", L"나-다.txt", L"漢.txt"}))
                 << "only the shown folder's own names";
             // A capital outside ASCII needs the same case folding in the filter as in the names,
             // or a name typed exactly would not find itself.
             SetWindowTextW(s.filterBox, L"\u00C4.txt");  // typed exactly as the name
             EXPECT_EQ(Column(s, 0), (Names{L"\u00C4.txt"}));
             SetWindowTextW(s.filterBox, L"폴");
             EXPECT_EQ(Column(s, 0), (Names{L"폴더"})) << "folders filter like files";
             SetWindowTextW(s.filterBox, L"");
             EXPECT_EQ(ListCount(s), 11);
             return true;
           }}});
}

// Run with QB_EXPECT_TYPE_NAME: "windows" when the UI language is the Windows
// display language (the shell's type name), "own" when not ("TXT 파일").
TEST(ArchiveBrowser, TypeTextsFollowTheWindowsLanguageAndOrderDoesNotFollowTheUi) {
  const char* expected = std::getenv("QB_EXPECT_TYPE_NAME");
  if (expected == nullptr) GTEST_SKIP() << "set by the runs with a Windows display language";
  // Static so that the steps, which capture nothing, can read it.
  static std::string expectation;
  expectation = expected;
  Browse(Fixture(L"names.zip"),
         {{"listed", [](MainWindowState& s) { return Listed(s); }},
          {"type and order", [](MainWindowState& s) {
             const std::wstring type = Cell(s, ItemNamed(s, L"b.txt"), 3);
             // The shell's wording depends on the system's language, so the other branch asks only
             // for a text that is not empty and not the program's own.
             if (expectation == "own") {
               EXPECT_EQ(type, L"TXT 파일");
             } else {
               EXPECT_NE(type, L"TXT 파일");
               EXPECT_NE(type, L"");
             }
             // The whole order is fixed here: Ä stands between A and b, and 漢 comes after 하
             // because its reading, 한, does.
             EXPECT_EQ(Column(s, 0), (Names{L"bulk", L"폴더", L"A.txt", L"\u00C4.txt", L"b.txt", L"big.bin", L"zeta.md",
                                            L"가.txt", L"나-다.txt", L"하.log", L"漢.txt"}))
                 << "the same in every UI language";
             return true;
           }}});
}

}  // namespace
}  // namespace qbzip
