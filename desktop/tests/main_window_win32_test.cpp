// The real main window under Wine, driven from inside its own message loop:
// its controls, menus and layout, the message map's commands, keys and
// notifications, closing while busy, the posted records, a DPI change and
// the placement kept in HKCU between runs. The operations behind the map
// are the browser parts' (entry points here); what the map decides shows in
// the state record, the controls and a fake operations table.
//
// Also the program icon on window classes, the updater's close window of a
// job process and Korean collation.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "catalogue/translator.h"
#include "desktop/integration/system_integration.h"
#include "desktop/jobs/app_icons.h"
#include "desktop/jobs/dialog_frame.h"
#include "desktop/jobs/korean_collation.h"
#include "desktop/jobs/operations_table.h"
#include "desktop/jobs/progress_window.h"
#include "desktop/jobs/settings_dialog.h"
#include "desktop/jobs/startup_report.h"
#include "desktop/jobs/utf8.h"
#include "desktop/tests/win32_test_support.h"
#include "desktop/tests/window_test_support.h"
#include "desktop/window/main_window.h"
#include "desktop/window/main_window_run.h"
#include "desktop/window/main_window_layout.h"
#include "desktop/window/updater_close_window.h"

// Which heap blocks the window frees: the posted records are watched by
// address. (Replacing the global allocator is this test program's own.)
namespace {
// One block is watched at a time. A test stores the address right after allocating the record and
// clears the flag before handing the record over, so that only a later free can set it.
const void* watchedBlock = nullptr;
bool watchedBlockFreed = false;
void NoteFree(void* block) {
  // Deleting a null pointer is legal and happens often, and watchedBlock is itself null while
  // nothing is watched. Without the null test such a delete would count as freeing the record.
  if (block != nullptr && block == watchedBlock) watchedBlockFreed = true;
}
}  // namespace
// malloc(0) may return null, which would be taken for exhausted memory here, so a request for 0
// bytes asks for 1. The block has to come from malloc because both deletes below hand it to free.
void* operator new(std::size_t size) {
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
// The compiler may call either this form or the sized one below for the same delete expression, so
// both have to report the block before freeing it.
void operator delete(void* block) noexcept {
  NoteFree(block);
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  NoteFree(block);
  std::free(block);
}

namespace {

using qbzip::MainWindowState;
using qbzip::testing_support::TextOf;
using qbzip::testing_support::WhenShown;

// One run of the real window: `body` runs on the UI thread, inside the
// window's loop, once the window exists; then the window is closed unless
// the body closed it. Returns RunMainWindow's result.
struct WindowRun {
  // Runs inside a timer callback, so the window's loop stands still until it returns. A body that
  // needs posted messages handled has to pump them itself. It may destroy the window, but must not
  // use the state after that.
  std::function<void(HWND, MainWindowState&)> body;
  // Tells a body that never ran from one whose checks all passed; RunWindow fails the test when it
  // is still false.
  bool ran = false;
  int ticks = 0;
};
// A timer procedure gets no pointer of the caller's, so the run is reached through this one. It
// points at a local of RunWindow and is set only during that call, which means runs cannot be
// nested.
WindowRun* currentRun = nullptr;

// Polls from the message loop until the main window exists, then runs the body once and sees that
// the window closes, which lets RunMainWindow return.
void CALLBACK DriveWindow(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND window = qbzip::ActiveMainWindow();
  if (window == nullptr) {
    // At 20 ms a tick, 500 ticks are at least 10 seconds. The quit message ends the loop with ran
    // still false, so RunWindow reports the failure.
    if (++currentRun->ticks > 500) {  // never came up: end the loop rather than hang
      KillTimer(nullptr, timer);
      PostQuitMessage(99);
    }
    return;
  }
  // The timer goes before the body runs. Bodies open modal windows or pump messages, and another
  // tick dispatched there would start the same body again inside itself.
  KillTimer(nullptr, timer);
  currentRun->ran = true;
  currentRun->body(window, *qbzip::StateOf(window));
  // The body may have closed the window already. If not, the busy count is cleared first, since a
  // busy window refuses WM_CLOSE and the loop would go on for good. The close is posted so that it
  // is handled after this callback has returned.
  if (IsWindow(window)) {
    qbzip::IsBusy() = 0;
    PostMessageW(window, WM_CLOSE, 0, 0);
  }
}

// The run can live on this stack frame because RunMainWindow does not return before its loop has
// ended. Placement and settings in the registry are what one run leaves for the next within a
// test.
int RunWindow(std::function<void(HWND, MainWindowState&)> body) {
  WindowRun run{std::move(body)};
  currentRun = &run;
  // Set before the window exists, so it is a timer of the thread and not of a window. Its ticks
  // reach DriveWindow when the loop inside RunMainWindow dispatches them.
  SetTimer(nullptr, 0, 20, DriveWindow);
  const int result = qbzip::RunMainWindow(L"");
  currentRun = nullptr;
  EXPECT_TRUE(run.ran) << "the window never came up";
  return result;
}

RECT WindowRect(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return rect;
}
// Left to right also in a mirrored window.
RECT ChildRect(HWND, HWND child) { return qbzip::ChildRectInParent(child); }
// A negative lfHeight is the character height in pixels without the internal leading, which is why
// the tests compare with values such as -21.
int FontHeightOf(HFONT font) {
  LOGFONTW logFont{};
  GetObjectW(font, sizeof logFont, &logFont);
  return logFont.lfHeight;
}

// Sends what a control would send its parent: the control's id in wParam and the header's address
// in lParam. The header must be the first member of the larger notification structure, because the
// receiver casts the address back to that structure.
LRESULT Notify(HWND window, NMHDR& header) {
  return SendMessageW(window, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}
// The header names the real list and its id, so the window takes this for the list's own key
// notification. The return value is the window procedure's answer.
LRESULT ListKey(HWND window, const MainWindowState& state, WORD key) {
  NMLVKEYDOWN keyDown{};
  keyDown.hdr = {state.list, static_cast<UINT_PTR>(qbzip::kListId), static_cast<UINT>(LVN_KEYDOWN)};
  keyDown.wVKey = key;
  return Notify(window, keyDown.hdr);
}
// A list view reports a header click with iItem -1 and the column in iSubItem; the same shape is
// built here.
void ClickColumn(HWND window, const MainWindowState& state, int column) {
  NMLISTVIEW click{};
  click.hdr = {state.list, static_cast<UINT_PTR>(qbzip::kListId), static_cast<UINT>(LVN_COLUMNCLICK)};
  click.iItem = -1;
  click.iSubItem = column;
  Notify(window, click.hdr);
}
// The high word 0 and a null lParam are what a menu choice sends. The call returns only after the
// command is done, including any modal dialog it opened.
void Command(HWND window, int id) { SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, 0), 0); }

class MainWindow : public ::testing::Test {
 protected:
  // The busy count and the operations table belong to the process and not to a window. Both are
  // reset before and after each test, so a test that stopped halfway cannot make the next window
  // refuse to close or call a recording slot.
  void SetUp() override {
    qbzip::IsBusy() = 0;
    qbzip::InstallOperations({});
  }
  void TearDown() override {
    qbzip::IsBusy() = 0;
    qbzip::InstallOperations({});
  }
  qbzip::testing::PrivateUserKey user_;  // HKCU of this process, private and emptied per test
};

// Texts and ids are copied out while the window lives and compared after the run; what needs live
// handles, such as the rectangles, is checked inside the body. The layout is checked three times:
// plain, with a banner row, and with a banner text that wraps.
TEST_F(MainWindow, FrameControlsMenusAndLayout) {
  std::wstring className, title;
  std::vector<std::wstring> buttons;
  std::vector<int> buttonIds;
  std::vector<std::wstring> menus;
  std::vector<std::vector<UINT>> menuIds;
  bool layoutChecked = false;
  const int result = RunWindow([&](HWND window, MainWindowState& state) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    className = name;
    title = TextOf(window);
    EXPECT_EQ(qbzip::MainWindowHandle(), window) << "job windows are owned by the main window";
    EXPECT_EQ(state.window, window);
    EXPECT_EQ((GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0, IsRightToLeft() != 0)
        << "mirrored exactly in a right-to-left language";
    for (HWND button : state.toolbarButtons) buttons.push_back(TextOf(button));
    buttonIds.assign(state.toolbarIds.begin(), state.toolbarIds.end());
    EXPECT_EQ(GetDlgItem(window, qbzip::kListId), state.list);
    EXPECT_EQ(GetDlgItem(window, qbzip::kTreeId), state.tree);
    EXPECT_EQ(GetDlgItem(window, qbzip::kStatusId), state.status);
    EXPECT_EQ(GetDlgItem(window, qbzip::kFilterBoxId), state.filterBox);
    EXPECT_FALSE(IsWindowVisible(state.bannerText)) << "no banner until a report comes";
    EXPECT_EQ(TextOf(state.bannerLater), Translate(L"나중에"));
    // An owner-data list stores no rows of its own and asks its parent for their text, so the
    // window must be able to answer for each row it announces.
    EXPECT_EQ(GetWindowLongPtrW(state.list, GWL_STYLE) & LVS_OWNERDATA, LVS_OWNERDATA);
    EXPECT_EQ(SendMessageW(state.list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_GRIDLINES, 0);
    // The system DPI at start (a prefix's LogPixels under Wine).
    const UINT dpi = GetDpiForSystem();
    // Set only for a run whose prefix has another DPI, to prove that the setting really took
    // effect. Without the variable the checks below follow whatever DPI the system reports.
    if (const char* expected = std::getenv("QB_EXPECT_DPI")) EXPECT_EQ(dpi, std::strtoul(expected, nullptr, 10));
    EXPECT_EQ(state.dpi, dpi);
    const RECT frame = WindowRect(window);
    // The default size is 1000 by 640 at 96 DPI; at 144 DPI that makes 1500 by 960, with fonts of
    // -21 and -18.
    EXPECT_EQ(frame.right - frame.left, MulDiv(1000, static_cast<int>(dpi), 96));
    EXPECT_EQ(frame.bottom - frame.top, MulDiv(640, static_cast<int>(dpi), 96));
    EXPECT_EQ(FontHeightOf(state.uiFont.get()), -MulDiv(14, static_cast<int>(dpi), 96));
    EXPECT_EQ(FontHeightOf(state.listFont.get()), -MulDiv(12, static_cast<int>(dpi), 96));
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(state.list, WM_GETFONT, 0, 0)), state.listFont.get());
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(state.filterBox, WM_GETFONT, 0, 0)), state.uiFont.get());
    EXPECT_EQ(state.iconFont.get(), nullptr) << "the icon fonts are not installed under Wine";

    HMENU bar = GetMenu(window);
    for (int m = 0; m < GetMenuItemCount(bar); ++m) {
      wchar_t text[128] = {};
      GetMenuStringW(bar, m, text, 128, MF_BYPOSITION);
      menus.push_back(text);
      HMENU popup = GetSubMenu(bar, m);
      std::vector<UINT> ids;
      // GetMenuItemID gives 0 for a separator, which is how the separators show up in the expected
      // lists after the run.
      for (int i = 0; i < GetMenuItemCount(popup); ++i) ids.push_back(GetMenuItemID(popup, i));
      menuIds.push_back(ids);
    }

    // The panes: the tree takes at least 170, the list the rest after a gap
    // of 2, both between the toolbar band and the status bar.
    RECT client{};
    GetClientRect(window, &client);
    const RECT tree = ChildRect(window, state.tree);
    const RECT list = ChildRect(window, state.list);
    const RECT status = ChildRect(window, state.status);
    EXPECT_EQ(tree.left, 0);
    EXPECT_EQ(tree.top, qbzip::PaneTop(0, state.dpi));
    // The width wanted by the items is raised to 170 and then cut to two fifths of the client
    // width. At 96 DPI with a client 1000 wide, 100 becomes 170, 250 stays and 500 becomes 400.
    // The cut comes last, so in a client 400 wide the tree gets 160, less than its minimum.
    EXPECT_EQ(tree.right - tree.left,
              std::min<LONG>(2 * client.right / 5, std::max(qbzip::ScaleLength(170, state.dpi), state.treeWidth)));
    EXPECT_EQ(list.left, tree.right + qbzip::ScaleLength(2, state.dpi));
    EXPECT_EQ(list.right, client.right);
    EXPECT_EQ(tree.bottom, status.top);
    EXPECT_EQ(status.bottom, client.bottom);
    const RECT filter = ChildRect(window, state.filterBox);
    EXPECT_EQ(filter.right, client.right - qbzip::ScaleLength(8, state.dpi));
    EXPECT_EQ(filter.right - filter.left, qbzip::ScaleLength(220, state.dpi));
    const RECT first = ChildRect(window, state.toolbarButtons.front());
    EXPECT_EQ(first.left, qbzip::ScaleLength(10, state.dpi));
    // The button is centred in the toolbar band: at 96 DPI (64 - 52) / 2 = 6, at 144 DPI (96 - 78)
    // / 2 = 9.
    EXPECT_EQ(first.top, (qbzip::ScaleLength(64, state.dpi) - qbzip::ScaleLength(52, state.dpi)) / 2);
    EXPECT_EQ(first.bottom - first.top, qbzip::ScaleLength(52, state.dpi));
    // Text-only buttons are wide enough for their labels in the font they
    // are drawn in.
    for (HWND button : state.toolbarButtons) {
      const RECT box = ChildRect(window, button);
      EXPECT_GE(box.right - box.left, qbzip::WindowTextWidth(button, state.uiFont.get()) + 12) << qbzip::ToUtf8(TextOf(button));
    }
    // The name column takes what the other four leave.
    int sum = 0;
    for (int c = 0; c < 5; ++c) sum += static_cast<int>(SendMessageW(state.list, LVM_GETCOLUMNWIDTH, c, 0));
    RECT listClient{};
    GetClientRect(state.list, &listClient);
    // The width of a vertical scroll bar is left free even though the list is empty here. When
    // rows bring the bar in, the columns still fit and no horizontal bar follows.
    EXPECT_EQ(sum, listClient.right - qbzip::ScaleLength(2, state.dpi) - GetSystemMetrics(SM_CXVSCROLL));

    // With the banner row the panes start 56 (scaled) lower and the row's
    // controls sit right of its text, the later button last.
    state.bannerKind = qbzip::kDefaultAppBanner;
    SetWindowTextW(state.bannerAccept, L"Make Quorbit Zip the default archiver for these types");
    // The banner is switched on by writing the state directly, without a report. Nothing moves
    // until the layout is run again, so each change of kind or text below is followed by this
    // call.
    qbzip::LayoutMainWindow(state);
    EXPECT_EQ(ChildRect(window, state.tree).top, qbzip::PaneTop(qbzip::ScaleLength(56, state.dpi), state.dpi));
    // The tree and the list share their top edge, so the list's new top can be measured against
    // the tree's old one.
    EXPECT_EQ(ChildRect(window, state.list).top - tree.top, qbzip::ScaleLength(56, state.dpi));
    const RECT text = ChildRect(window, state.bannerText);
    const RECT accept = ChildRect(window, state.bannerAccept);
    const RECT later = ChildRect(window, state.bannerLater);
    EXPECT_EQ(text.left, qbzip::ScaleLength(8, state.dpi));
    EXPECT_LT(text.right, accept.left);
    EXPECT_LT(accept.right, later.left);
    EXPECT_EQ(later.right, client.right - qbzip::ScaleLength(8, state.dpi));
    // The button is 176 wide unless its text needs more, in which case it is the text's width plus
    // 20. The long English label set above is there to exercise this choice in the real font.
    EXPECT_EQ(accept.right - accept.left,
              std::max(qbzip::ScaleLength(176, state.dpi),
                       qbzip::ScaleLength(20, state.dpi) + qbzip::WindowTextWidth(state.bannerAccept, state.uiFont.get())));
    // A text that wraps to more lines than the usual 48 hold (a long
    // translation) grows the row to it; the buttons stay centred on it.
    std::wstring longText;
    for (int i = 0; i < 10; ++i) longText += L"A long translation of the question the banner asks. ";
    SetWindowTextW(state.bannerText, longText.c_str());
    qbzip::LayoutMainWindow(state);
    const RECT grown = ChildRect(window, state.bannerText);
    // The height is measured at the width the layout just gave the text, since the wrapping
    // depends on it. The first check below makes sure the text really exceeds 48, or the growth
    // would not be tested.
    const int wrapped = qbzip::WrappedTextHeight(state.bannerText, state.uiFont.get(), grown.right - grown.left);
    EXPECT_GT(wrapped, qbzip::ScaleLength(48, state.dpi));
    EXPECT_EQ(grown.bottom - grown.top, wrapped);
    EXPECT_EQ(ChildRect(window, state.tree).top, grown.bottom + qbzip::ScaleLength(8, state.dpi));
    const RECT grownAccept = ChildRect(window, state.bannerAccept);
    // The sums of top and bottom are twice the centres, so a difference of 2 allows the centres to
    // be one pixel apart, which halving odd heights can cause.
    EXPECT_LE(std::abs((grownAccept.top + grownAccept.bottom) - (grown.top + grown.bottom)), 2);
    // Taking the banner away must bring the panes back to where they began; a height kept from the
    // wrapped text would show in the last check.
    SetWindowTextW(state.bannerText, L"");
    state.bannerKind = qbzip::kNoBanner;
    qbzip::LayoutMainWindow(state);
    EXPECT_EQ(ChildRect(window, state.tree).top, qbzip::PaneTop(0, state.dpi));
    layoutChecked = true;
  });
  // 0 is the result of an ordinary close; DriveWindow quits with 99 when the window never came up.
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(layoutChecked);
  EXPECT_EQ(className, L"QBZipNativeMain");
  EXPECT_EQ(title, Translate(L"Quorbit Zip (네이티브 시험판)")) << "no shell extension beside the test program";
  EXPECT_EQ(buttons, (std::vector<std::wstring>{Translate(L"열기"), Translate(L"풀기"), Translate(L"새로 압축"),
                                               Translate(L"파일 추가"), Translate(L"파일 삭제"), Translate(L"테스트"),
                                               Translate(L"설정")}));
  // These stand in the order of the labels above, so 105 belongs to the first button and 113 to
  // the last. The menus below use the same ids for the same commands, and one handler serves both.
  EXPECT_EQ(buttonIds, (std::vector<int>{105, 109, 106, 107, 114, 108, 113}));
  EXPECT_EQ(menus, (std::vector<std::wstring>{Translate(L"파일(&F)"), Translate(L"편집(&E)"), Translate(L"보기(&V)"),
                                             Translate(L"도구(&T)"), Translate(L"도움말(&H)")}));
  const UINT separator = 0;
  EXPECT_EQ(menuIds, (std::vector<std::vector<UINT>>{{105, 106, separator, 120},
                                                     {121, 109, separator, 107, 114, 124},
                                                     {122},
                                                     {113},
                                                     {123}}));
  EXPECT_EQ(qbzip::ActiveMainWindow(), nullptr) << "cleared at the tear-down";
  EXPECT_EQ(qbzip::MainWindowHandle(), nullptr);
  WNDCLASSEXW registered{};
  // GetClassInfoExW fails unless cbSize is set. The class stays registered after its window is
  // gone, so it can still be read here.
  registered.cbSize = sizeof registered;
  ASSERT_TRUE(GetClassInfoExW(GetModuleHandleW(nullptr), L"QBZipNativeMain", &registered));
  EXPECT_NE(registered.hIcon, nullptr) << "the window shows the program's icon";
  EXPECT_NE(registered.hIconSm, nullptr);
}

// Each way to close is tried twice on the same window, first busy and then idle. The second try
// matters: a way that did nothing at all would pass the busy half.
TEST_F(MainWindow, ClosingIsRefusedWhileBusy) {
  const struct {
    const char* what;
    std::function<void(HWND, const MainWindowState&)> close;
    DWORD escQuit;
  } cases[] = {
      {"the close box", [](HWND w, const MainWindowState&) { SendMessageW(w, WM_CLOSE, 0, 0); }, 0},
      {"command 120", [](HWND w, const MainWindowState&) { Command(w, qbzip::kCommandExit); }, 0},
      {"Esc with setEscQuit 1", [](HWND w, const MainWindowState& s) { ListKey(w, s, VK_ESCAPE); }, 1},
  };
  for (const auto& c : cases) {
    // Written before the run starts, so the window finds the value whenever it reads it.
    user_.SetDword(L"setEscQuit", c.escQuit);
    bool stayedWhileBusy = false;
    bool closedWhenIdle = false;
    RunWindow([&](HWND window, MainWindowState& state) {
      qbzip::IsBusy() = 1;
      // The close is sent and not posted, so it has been fully handled on return and IsWindow
      // gives the outcome at once.
      c.close(window, state);
      stayedWhileBusy = IsWindow(window) != FALSE;
      qbzip::IsBusy() = 0;
      c.close(window, state);
      // The window is gone by now, so the body must not touch the state again, and DriveWindow
      // finds no window left to close.
      closedWhenIdle = IsWindow(window) == FALSE;
    });
    EXPECT_TRUE(stayedWhileBusy) << c.what;
    EXPECT_TRUE(closedWhenIdle) << c.what;
  }

  // Esc does nothing with setEscQuit 0 (the default).
  user_.SetDword(L"setEscQuit", 0);
  bool stayed = false;
  RunWindow([&](HWND window, MainWindowState& state) {
    EXPECT_EQ(ListKey(window, state, VK_ESCAPE), 0);
    stayed = IsWindow(window) != FALSE;
  });
  EXPECT_TRUE(stayed);
}

TEST_F(MainWindow, ColumnClicksFilterAndTreeSelection) {
  RunWindow([&](HWND window, MainWindowState& state) {
    // Column 4 is the date column and its sort key is 5; the two numberings differ, and the state
    // holds the key.
    ClickColumn(window, state, 4);
    EXPECT_EQ(state.sortKey, 5);
    EXPECT_EQ(state.sortDirection, 1) << "date ascending";
    ClickColumn(window, state, 4);
    EXPECT_EQ(state.sortKey, 5);
    EXPECT_EQ(state.sortDirection, -1) << "date descending";
    ClickColumn(window, state, 0);
    EXPECT_EQ(state.sortKey, 0);
    EXPECT_EQ(state.sortDirection, 1) << "name ascending";

    // The edit box itself reports the change (EN_CHANGE).
    SetWindowTextW(state.filterBox, L"ReadMe \u00C4");
    // The filter is kept in lower case, and not only for ASCII: U+00C4 has become U+00E4.
    EXPECT_EQ(state.filterText, L"readme \u00E4");

    auto insert = [&](const wchar_t* text) {
      TVINSERTSTRUCTW insert{};
      insert.hParent = TVI_ROOT;
      insert.hInsertAfter = TVI_LAST;
      insert.item.mask = TVIF_TEXT;
      insert.item.pszText = const_cast<wchar_t*>(text);
      return reinterpret_cast<HTREEITEM>(SendMessageW(state.tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
    };
    HTREEITEM docs = insert(L"docs");
    HTREEITEM pictures = insert(L"pictures");
    // With no archive open the window has not filled this map, so the test does. The selection
    // handler looks the item up here to find the folder.
    state.pathOfTreeItem[docs] = L"docs";
    state.pathOfTreeItem[pictures] = L"pictures";
    // Filling a tree can itself move the selection. While this flag is set such notifications must
    // not change the current folder.
    state.fillingTree = 1;
    SendMessageW(state.tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(docs));
    EXPECT_EQ(state.currentFolder, L"") << "a selection while the tree is filled changes nothing";
    state.fillingTree = 0;
    // The other item is chosen on purpose: docs already has the selection, and selecting it again
    // would send no change notification.
    SendMessageW(state.tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(pictures));
    EXPECT_EQ(state.currentFolder, L"pictures");

    // Expanding fits the tree's width to its items.
    state.treeWidth = 0;
    NMTREEVIEWW expanded{};
    expanded.hdr = {state.tree, static_cast<UINT_PTR>(qbzip::kTreeId), static_cast<UINT>(TVN_ITEMEXPANDEDW)};
    // The width was set to 0 just before, so a positive value can only come from the handler
    // measuring the items.
    Notify(window, expanded.hdr);
    EXPECT_GT(state.treeWidth, 0);

    // A selection of an item the window does not know changes nothing.
    HTREEITEM stranger = insert(L"stranger");
    SendMessageW(state.tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(stranger));
    EXPECT_EQ(state.currentFolder, L"pictures");
    // The map is emptied before the items go. Its handles would otherwise outlive them, and a
    // selection change sent during the deletion now finds no path and leaves the folder alone.
    state.pathOfTreeItem.clear();
    SendMessageW(state.tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));

    // Labels are edited only on rows of an open archive.
    NMLVDISPINFOW edit{};
    edit.hdr = {state.list, static_cast<UINT_PTR>(qbzip::kListId), static_cast<UINT>(LVN_BEGINLABELEDITW)};
    edit.item.iItem = 0;
    // For this notification a nonzero answer forbids the edit, so 1 means that the label stays
    // closed.
    EXPECT_EQ(Notify(window, edit.hdr), 1) << "no archive open";
  });
}

// Slot 0 of the operations table, recording its call.
struct ExtractCall {
  int calls = 0;
  std::wstring archive, password;
  HWND owner = nullptr;
  // Starts as true so that a slot that was never called fails the last check of the test instead
  // of passing it.
  bool ownerEnabledDuring = true;
};
ExtractCall extractCall;
// Whether the owner is enabled has to be read here, during the call, because the window is enabled
// again by the time the command returns.
std::int32_t RecordExtract(const std::wstring& archive, const std::wstring& password,
                           const std::vector<std::wstring>&, HWND owner) {
  ++extractCall.calls;
  extractCall.archive = archive;
  extractCall.password = password;
  extractCall.owner = owner;
  extractCall.ownerEnabledDuring = IsWindowEnabled(owner) != FALSE;
  return 0;
}

// The command needs both an installed slot and an open archive. The body tries it with neither,
// with the slot alone, with both, and with the archive alone; only the third may reach the slot,
// so the count ends at 1.
TEST_F(MainWindow, ExtractCommandGoesThroughSlotZeroWithTheWindowDisabled) {
  extractCall = {};
  RunWindow([&](HWND window, MainWindowState& state) {
    Command(window, qbzip::kCommandExtract);  // no slot installed, no archive
    qbzip::OperationsTable table;
    table.extractSelected = RecordExtract;
    qbzip::InstallOperations(table);
    Command(window, qbzip::kCommandExtract);
    EXPECT_EQ(extractCall.calls, 0) << "no archive open";
    state.archivePath = L"C:\\archives\\photos.zip";
    state.password = L"pw";
    Command(window, qbzip::kCommandExtract);
    EXPECT_EQ(extractCall.calls, 1);
    EXPECT_TRUE(IsWindowEnabled(window)) << "enabled again afterwards";
    qbzip::InstallOperations({});
    Command(window, qbzip::kCommandExtract);  // the slot gone: nothing
    state.archivePath.clear();
  });
  EXPECT_EQ(extractCall.calls, 1);
  EXPECT_EQ(extractCall.archive, L"C:\\archives\\photos.zip");
  EXPECT_EQ(extractCall.password, L"pw");
  EXPECT_NE(extractCall.owner, nullptr);
  EXPECT_FALSE(extractCall.ownerEnabledDuring) << "the window is disabled while the dialog runs";
}

// The command blocks while the dialog is up, so the values change in the callback and the checks
// after it see the list as the command left it. Since Cancel was chosen, they also show that the
// settings are reapplied however the dialog ends.
TEST_F(MainWindow, SettingsCommandReappliesTheListSettings) {
  RunWindow([&](HWND window, MainWindowState& state) {
    WhenShown(qbzip::kSettingsDialogClass, nullptr,
              [&](HWND dialog) {
                // Changed while the dialog is up; Cancel stores nothing of its own.
                user_.SetDword(L"setGrid", 1);
                user_.SetDword(L"setListPt", 30);
                user_.SetDword(L"setColSize", 0);
                // Posted, so that the callback has returned before the dialog starts to close.
                PostMessageW(dialog, WM_COMMAND, qbzip::kSettingsCancelButton, 0);
              },
              [&] {
                Command(window, qbzip::kCommandSettings);
                return 0;
              });
    EXPECT_NE(SendMessageW(state.list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_GRIDLINES, 0);
    EXPECT_EQ(FontHeightOf(state.listFont.get()), -22) << "30 is held at 22";
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(state.tree, WM_GETFONT, 0, 0)), state.listFont.get());
    // A hidden column has width 0 but is still there, so the type column keeps its index 3.
    EXPECT_EQ(SendMessageW(state.list, LVM_GETCOLUMNWIDTH, 1, 0), 0) << "size columns hidden";
    EXPECT_EQ(SendMessageW(state.list, LVM_GETCOLUMNWIDTH, 2, 0), 0);
    EXPECT_GE(SendMessageW(state.list, LVM_GETCOLUMNWIDTH, 3, 0), 60) << "the type column still fits its texts";
  });
}

TEST_F(MainWindow, AboutBoxShowsTheVersion) {
  std::wstring caption, text;
  RunWindow([&](HWND window, MainWindowState&) {
    // #32770 is the system's class for dialogs and message boxes. The texts are copied in the
    // callback because the box is gone once the command returns.
    WhenShown(L"#32770", nullptr,
              [&](HWND box) {
                caption = TextOf(box);
                text = qbzip::testing::AllChildText(box);
                PostMessageW(box, WM_COMMAND, IDOK, 0);
              },
              [&] {
                Command(window, qbzip::kCommandAbout);
                return 0;
              });
  });
  EXPECT_EQ(caption, Translate(L"Quorbit Zip 정보"));
  // The expected text goes through the same translation as the box, so the test holds in any
  // language. It is searched for, not compared, because the collected text covers all children of
  // the box, its button included.
  EXPECT_NE(text.find(FormatTranslated(L"Quorbit Zip %ls\n\n가볍고 빠른 압축 프로그램", L"0.11.14")),
            std::wstring::npos)
      << "shown: " << qbzip::ToUtf8(text);
}

// A posted record belongs to the message: the sender allocates it and the receiver must delete it,
// whether it can use it or not. The cases are a live window, a window destroyed with the message
// still queued, and a window procedure without a state.
TEST_F(MainWindow, PostedRecordsAreFreedInEveryCase) {
  auto postReport = [](HWND target) {
    auto* report = new qbzip::StartupReport;
    report->heldExtensions = {L".zip", L".7z"};
    watchedBlock = report;
    watchedBlockFreed = false;
    return PostMessageW(target, qbzip::kStartupReportMessage, 0, reinterpret_cast<LPARAM>(report)) != FALSE;
  };
  auto postResult = [](HWND target) {
    auto* result = new qbzip::DefaultAppResult;
    result->ok = true;
    watchedBlock = result;
    watchedBlockFreed = false;
    return PostMessageW(target, qbzip::kDefaultAppResultMessage, 1, reinterpret_cast<LPARAM>(result)) != FALSE;
  };
  // The body runs inside a timer callback, so the window's own loop cannot deliver the message
  // yet. This empties the queue and returns when nothing is left.
  auto pump = [] {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  };
  RunWindow([&](HWND window, MainWindowState&) {
    ASSERT_TRUE(postReport(window));
    pump();
    EXPECT_TRUE(watchedBlockFreed) << "start-up report, window with its state";
    ASSERT_TRUE(postResult(window));
    pump();
    EXPECT_TRUE(watchedBlockFreed) << "set-as-default result, window with its state";
    EXPECT_EQ(SendMessageW(window, qbzip::kStartupReportMessage, 0, 0), 0) << "no record: nothing happens";
    EXPECT_EQ(SendMessageW(window, qbzip::kDefaultAppResultMessage, 0, 0), 0);
  });
  // Posted, and the window destroyed before its loop got to the message.
  for (const bool isReport : {true, false}) {
    RunWindow([&](HWND window, MainWindowState&) {
      ASSERT_TRUE(isReport ? postReport(window) : postResult(window));
      // The system drops messages still queued for a window when it is destroyed, and the pointer
      // would be lost with them. The flag is read straight after this call, so the window has to
      // fetch and free its records during its own destruction.
      DestroyWindow(window);
      EXPECT_TRUE(watchedBlockFreed) << (isReport ? "start-up report" : "set-as-default result")
                                     << " queued when the window went";
    });
  }

  // A window of the class whose state is gone (or never came).
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = qbzip::MainWndProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"QBZipMainWithoutState";
  RegisterClassExW(&windowClass);
  // The last argument is where the state record would be passed. It is null here, so the window
  // procedure refuses the creation and no handle comes back.
  qbzip::UniqueWindow bare(CreateWindowExW(0, L"QBZipMainWithoutState", L"", WS_POPUP, 0, 0, 10, 10, nullptr,
                                           nullptr, GetModuleHandleW(nullptr), nullptr));
  ASSERT_FALSE(bare) << "no creation without a state record";
  // Since the class cannot make a window without a state, a plain static control lends a valid
  // handle and the window procedure is called on it directly.
  qbzip::UniqueWindow plain(CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                            GetModuleHandleW(nullptr), nullptr));
  auto* report = new qbzip::StartupReport;
  watchedBlock = report;
  watchedBlockFreed = false;
  EXPECT_EQ(qbzip::MainWndProc(plain.get(), qbzip::kStartupReportMessage, 0, reinterpret_cast<LPARAM>(report)), 0);
  EXPECT_TRUE(watchedBlockFreed) << "start-up report, no state";
  auto* result = new qbzip::DefaultAppResult;
  watchedBlock = result;
  watchedBlockFreed = false;
  EXPECT_EQ(qbzip::MainWndProc(plain.get(), qbzip::kDefaultAppResultMessage, 0, reinterpret_cast<LPARAM>(result)), 0);
  EXPECT_TRUE(watchedBlockFreed) << "set-as-default result, no state";
  // Were the command carried out without a state, the About box would open and block the test; the
  // call has to return 0 at once.
  EXPECT_EQ(qbzip::MainWndProc(plain.get(), WM_COMMAND, qbzip::kCommandAbout, 0), 0) << "commands need a state";
  // The record is freed and its address may be handed out again, so the watch ends here.
  watchedBlock = nullptr;
}

// 144 DPI is 1.5 times 96, so the numbers below are the 96 DPI lengths times 1.5: fonts 14 and 12
// become 21 and 18, the left margin 10 becomes 15, the button height 52 becomes 78 and the filter
// width 220 becomes 330.
TEST_F(MainWindow, DpiChangeRebuildsFontsAndTakesTheSuggestedRectangle) {
  RunWindow([&](HWND window, MainWindowState& state) {
    // The system sends a suggested screen rectangle with the new DPI. This one is 1200 by 900 at
    // (20, 10), unlike the default size, so a window that ignored it would fail.
    RECT suggested{20, 10, 20 + 1200, 10 + 900};
    EXPECT_EQ(SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested)), 0);
    EXPECT_EQ(state.dpi, 144u);
    const RECT now = WindowRect(window);
    EXPECT_EQ(now.left, suggested.left);
    EXPECT_EQ(now.top, suggested.top);
    EXPECT_EQ(now.right - now.left, 1200);
    EXPECT_EQ(now.bottom - now.top, 900);
    EXPECT_EQ(FontHeightOf(state.uiFont.get()), -21);
    EXPECT_EQ(FontHeightOf(state.smallFont.get()), -18);
    EXPECT_EQ(FontHeightOf(state.listFont.get()), -18);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(state.status, WM_GETFONT, 0, 0)), state.uiFont.get());
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(state.toolbarButtons.back(), WM_GETFONT, 0, 0)),
              state.uiFont.get());
    const RECT button = ChildRect(window, state.toolbarButtons.front());
    EXPECT_EQ(button.left, 15);
    EXPECT_EQ(button.top, 9);
    EXPECT_EQ(button.bottom - button.top, 78);
    EXPECT_GE(button.right - button.left, 108);
    const RECT filter = ChildRect(window, state.filterBox);
    EXPECT_EQ(filter.right - filter.left, 330);
    EXPECT_EQ(ChildRect(window, state.tree).top, 102);
    MINMAXINFO limits{};
    SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    // The smallest size follows the DPI as well: 1080 by 720 is 1.5 times 720 by 480.
    EXPECT_EQ(limits.ptMinTrackSize.x, 1080);
    EXPECT_EQ(limits.ptMinTrackSize.y, 720);
  });
}

TEST_F(MainWindow, PlacementIsKeptBetweenRuns) {
  RECT closedAt{};
  RunWindow([&](HWND window, MainWindowState&) {
    SetWindowPos(window, nullptr, 40, 30, 900, 700, SWP_NOZORDER | SWP_NOACTIVATE);
    // Read back rather than assumed, since the size asked for may be adjusted. The placement is
    // stored when the window closes, after the body, so the registry is checked only once
    // RunWindow has returned.
    closedAt = WindowRect(window);
  });
  EXPECT_EQ(user_.Dword(L"winX"), static_cast<DWORD>(closedAt.left));
  EXPECT_EQ(user_.Dword(L"winY"), static_cast<DWORD>(closedAt.top));
  EXPECT_EQ(user_.Dword(L"winW"), static_cast<DWORD>(closedAt.right - closedAt.left));
  EXPECT_EQ(user_.Dword(L"winH"), static_cast<DWORD>(closedAt.bottom - closedAt.top));
  EXPECT_EQ(user_.Dword(L"winMax"), 0u);

  // The next run opens where the last one closed, and closes maximized.
  RunWindow([&](HWND window, MainWindowState&) {
    const RECT openedAt = WindowRect(window);
    EXPECT_EQ(openedAt.left, closedAt.left);
    EXPECT_EQ(openedAt.top, closedAt.top);
    EXPECT_EQ(openedAt.right, closedAt.right);
    EXPECT_EQ(openedAt.bottom, closedAt.bottom);
    // The run ends maximized, yet the stored width must stay that of the normal rectangle;
    // otherwise restoring the window in a later run would leave it as large as the screen.
    ShowWindow(window, SW_MAXIMIZE);
  });
  EXPECT_EQ(user_.Dword(L"winMax"), 1u);
  EXPECT_EQ(user_.Dword(L"winW"), static_cast<DWORD>(closedAt.right - closedAt.left)) << "the normal rectangle";

  RunWindow([&](HWND window, MainWindowState&) {
    EXPECT_TRUE(IsZoomed(window)) << "maximized again";
    WINDOWPLACEMENT placement{};
    // GetWindowPlacement needs its length set first. It is used here because the window's own
    // rectangle is the maximized one and does not show the size it would restore to.
    placement.length = sizeof placement;
    GetWindowPlacement(window, &placement);
    EXPECT_EQ(placement.rcNormalPosition.left, closedAt.left) << "over the saved normal rectangle";
    EXPECT_EQ(placement.rcNormalPosition.right, closedAt.right);
  });

  // Values that cannot be used open the window at its default size.
  const struct {
    const char* what;
    DWORD x, y, width, height;
  } unusable[] = {
      {"399 wide", 100, 100, 399, 500},
      {"299 high", 100, 100, 800, 299},
      {"left never saved", 0x80000000u, 100, 800, 600},
      {"on no monitor", 20000, 20000, 800, 600},
  };
  for (const auto& c : unusable) {
    user_.SetDword(L"winX", c.x);
    user_.SetDword(L"winY", c.y);
    user_.SetDword(L"winW", c.width);
    user_.SetDword(L"winH", c.height);
    // The run before closed maximized and left 1 here. All five values are written for each row
    // because every run stores its own placement when it closes.
    user_.SetDword(L"winMax", 0);
    RunWindow([&](HWND window, MainWindowState&) {
      const RECT rect = WindowRect(window);
      EXPECT_EQ(rect.right - rect.left, 1000) << c.what;
      EXPECT_EQ(rect.bottom - rect.top, 640) << c.what;
    });
  }

  // setWinPos 0: neither read nor written.
  user_.SetDword(L"setWinPos", 0);
  user_.SetDword(L"winX", 40);
  user_.SetDword(L"winY", 30);
  user_.SetDword(L"winW", 900);
  user_.SetDword(L"winH", 700);
  RunWindow([&](HWND window, MainWindowState&) {
    const RECT rect = WindowRect(window);
    EXPECT_EQ(rect.right - rect.left, 1000);
    SetWindowPos(window, nullptr, 0, 0, 800, 600, SWP_NOZORDER | SWP_NOACTIVATE);
  });
  EXPECT_EQ(user_.Dword(L"winW"), 900u);
}

TEST_F(MainWindow, OnlyTheFirstInstanceHoldsTheUpdaterMutex) {
  RunWindow([](HWND, MainWindowState&) {});
  // The handle is kept for the process and not for the window, so it is still held after the run.
  // An earlier test may have created it already; what counts is that the second run leaves the
  // same handle in place.
  const HANDLE first = qbzip::UpdaterMutexHandle.get();
  ASSERT_NE(first, nullptr);
  // Later windows find the mutex existing and start no update check.
  RunWindow([](HWND, MainWindowState&) {});
  EXPECT_EQ(qbzip::UpdaterMutexHandle.get(), first);
}

// This test program carries the program's icon as resource 1 (see
// CMakeLists.txt), as quorbit-zip.exe does.
TEST(AppIcons, BothSizesLoadedOnceAndKept) {
  WNDCLASSEXW first{};
  // Both icons are put into the class structure, and the small one is also the return value.
  HICON small = qbzip::LoadAppIcons(first);
  ASSERT_NE(small, nullptr);
  ASSERT_NE(first.hIcon, nullptr);
  EXPECT_EQ(first.hIconSm, small);
  // GetIconInfo makes copies of the bitmaps that the caller has to delete. A monochrome icon has
  // no colour bitmap, so the mask gives the width then.
  auto widthOf = [](HICON icon) {
    ICONINFO info{};
    // Written as 0L because both returns must have the same type for the lambda's result, and
    // bmWidth is a LONG.
    if (!GetIconInfo(icon, &info)) return 0L;
    BITMAP bitmap{};
    GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return bitmap.bmWidth;
  };
  EXPECT_EQ(widthOf(first.hIcon), GetSystemMetrics(SM_CXICON));
  EXPECT_EQ(widthOf(small), GetSystemMetrics(SM_CXSMICON));

  WNDCLASSEXW second{};
  EXPECT_EQ(qbzip::LoadAppIcons(second), small) << "loaded once per process";
  EXPECT_EQ(second.hIcon, first.hIcon);
}

// The second call must not add a window, so the walk below has to count exactly one. The window
// stays in place afterwards, as it is meant to last as long as the process.
TEST(UpdCloseWindow, OnceBusyForGoodAndNotClosable) {
  qbzip::CreateBusyUpdCloseWindow();
  qbzip::CreateBusyUpdCloseWindow();
  int windows = 0;
  HWND found = nullptr;
  // Passing the last window found continues the search behind it. The search covers the top-level
  // windows of all processes, which is why those of others are skipped by process id.
  while ((found = FindWindowExW(nullptr, found, qbzip::kUpdCloseWindowClass, nullptr)) != nullptr) {
    DWORD process = 0;
    GetWindowThreadProcessId(found, &process);
    if (process != GetCurrentProcessId()) continue;
    if (GetWindow(found, GW_OWNER) != nullptr) continue;  // a browser window's, owned by it
    ++windows;
    EXPECT_FALSE(IsWindowVisible(found));
    // A registered message has the same number in every process that registers the same string, so
    // another process can ask this window whether it is busy.
    const UINT busyQuery = RegisterWindowMessageW(qbzip::kBusyQueryMessage);
    EXPECT_EQ(SendMessageW(found, busyQuery, 0, 0), 1);
    SendMessageW(found, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(found)) << "a busy process ignores close requests";
  }
  EXPECT_EQ(windows, 1);
}

// The result is exactly -1, 0 or 1 and not just a sign. An empty string sorts before any text and
// equals another empty one.
TEST(KoreanCollation, ThreeWayResult) {
  EXPECT_EQ(qbzip::CompareKorean(L"\uAC00", L"\uB098"), -1);  // 가 < 나
  EXPECT_EQ(qbzip::CompareKorean(L"\uD558", L"\uB2E4"), 1);   // 하 > 다
  EXPECT_EQ(qbzip::CompareKorean(L"\uAC00\uBC29", L"\uAC00\uBC29"), 0);
  EXPECT_EQ(qbzip::CompareKorean(L"", L"\uAC00"), -1);
  EXPECT_EQ(qbzip::CompareKorean(L"", L""), 0);
}

}  // namespace
