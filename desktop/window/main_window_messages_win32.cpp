// MainWndProc: which message, notification, command and key of the main
// window goes to which operation, the menu bar, the About box, refusing to
// close while a job runs, and the tear-down. The operations live in their
// own files; the map only dispatches.
#include "desktop/window/main_window.h"

#include <commctrl.h>
#include <shellapi.h>

#include <array>
#include <memory>

#include "catalogue/translator.h"
#include "desktop/integration/integration_services.h"
#include "desktop/jobs/message_box.h"
#include "desktop/jobs/operations_table.h"
#include "desktop/jobs/program_version.h"
#include "desktop/jobs/progress_window.h"
#include "desktop/jobs/settings_dialog.h"
#include "desktop/jobs/settings_store.h"
#include "desktop/jobs/startup_report.h"
#include "desktop/jobs/utf8.h"
#include "desktop/window/archive_commands.h"
#include "desktop/window/archive_loading.h"
#include "desktop/window/default_app_banner.h"
#include "desktop/window/drag_out.h"
#include "desktop/window/entry_commands.h"
#include "desktop/window/entry_list.h"
#include "desktop/window/folder_tree.h"
#include "desktop/window/main_window_layout.h"
#include "desktop/window/main_window_map.h"

namespace qbzip {

namespace {

// A COLORREF holds blue, green and red from the high byte down, so the red part here is 0xDC and
// the blue part 0xEC.
constexpr COLORREF kBandLineColour = 0xECE3DC;
constexpr COLORREF kStaticTextColour = 0x30241F;

struct MenuItem {
  int id;               // 0: separator
  const wchar_t* text;  // Korean source text, "\t" before the shortcut shown
};
struct Menu {
  const wchar_t* title;
  // Slots left out of an initializer are zero, with null text. A menu that fills all six has no
  // end mark and stops at the array's end.
  std::array<MenuItem, 6> items;  // ends at the first item with neither id nor text
};
// The id chosen here comes back in WM_COMMAND and is handled in OnCommand. A shortcut after the
// tab is only displayed; naming it here does not make the key work.
constexpr Menu kMenus[] = {
    {TextKey(L"파일(&F)"), {{{kCommandOpen, TextKey(L"열기(&O)")}, {kCommandNewArchive, TextKey(L"새로 압축(&N)")}, {0, L""},
                   {kCommandExit, TextKey(L"끝내기(&X)")}}}},
    {TextKey(L"편집(&E)"), {{{kCommandSelectAll, TextKey(L"모두 선택(&A)\tCtrl+A")}, {kCommandExtract, TextKey(L"압축 풀기(&E)")}, {0, L""},
                   {kCommandAddFiles, TextKey(L"파일 추가(&I)\tIns")}, {kCommandDelete, TextKey(L"선택한 파일 삭제(&D)\tDel")},
                   {kCommandRename, TextKey(L"이름 바꾸기(&M)\tF2")}}}},
    {TextKey(L"보기(&V)"), {{{kCommandRefresh, TextKey(L"새로 고침(&R)\tF5")}}}},
    {TextKey(L"도구(&T)"), {{{kCommandSettings, TextKey(L"환경 설정(&S)")}}}},
    {TextKey(L"도움말(&H)"), {{{kCommandAbout, TextKey(L"Quorbit Zip 정보(&A)")}}}},
};

// Builds the bar from kMenus. Each popup belongs to the bar once appended, and the bar belongs to
// the window after SetMenu, so destroying the window frees them all.
HMENU CreateMenuBar() {
  HMENU bar = CreateMenu();
  for (const Menu& menu : kMenus) {
    HMENU popup = CreatePopupMenu();
    for (const MenuItem& item : menu.items) {
      // Null text ends the menu. A separator also has id 0 but carries an empty string, so it
      // passes this test and is caught by the next one.
      if (item.text == nullptr) break;
      if (item.id == 0)
        AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
      else
        AppendMenuW(popup, MF_STRING, static_cast<UINT_PTR>(item.id), TranslateStatic(item.text));
    }
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), TranslateStatic(menu.title));
  }
  return bar;
}

LRESULT OnCreate(HWND window, const CREATESTRUCTW& create) {
  auto* state = static_cast<MainWindowState*>(create.lpCreateParams);
  // Returning -1 from WM_CREATE makes the window's creation fail, so no window lives on without
  // its state.
  if (state == nullptr) return -1;
  state->window = window;
  // Attached before the child controls are made, because creating them can already send messages
  // to this window.
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
  SetMainWindow(window);
  CreateMainWindowContents(*state);
  SetMenu(window, CreateMenuBar());
  SetActiveMainWindow(window);
  RefreshList(*state);
  return 0;
}

// Records posted just before the window went away: the system drops the
// queued messages of a destroyed window, and the records with them.
void FreeQueuedRecords(HWND window) {
  MSG message{};
  // The filter takes only this message of this window out of the queue. Each kind has its own loop
  // because the record must be deleted as the type it was created with.
  while (PeekMessageW(&message, window, kStartupReportMessage, kStartupReportMessage, PM_REMOVE))
    delete reinterpret_cast<StartupReport*>(message.lParam);
  while (PeekMessageW(&message, window, kDefaultAppResultMessage, kDefaultAppResultMessage, PM_REMOVE))
    delete reinterpret_cast<DefaultAppResult*>(message.lParam);
}

// Runs on WM_DESTROY, while the window handle is still valid, so the placement can still be read.
// The fonts and the brush are released here, but the state object itself is not deleted.
void OnDestroy(MainWindowState& state) {
  SetMainWindow(nullptr);
  SaveWindowPlacement(state);
  SetActiveMainWindow(nullptr);  // the start-up thread and the worker post nothing from now on
  // Must follow SetActiveMainWindow(nullptr): a record posted after the queue was emptied would
  // leak. A queued kListingDoneMessage needs no such care, since it carries a number and no
  // pointer.
  FreeQueuedRecords(state.window);
  StopArchiveLoader(state);
  state.uiFont.reset();
  state.smallFont.reset();
  state.iconFont.reset();
  state.listFont.reset();
  state.backgroundBrush.reset();
  // Puts WM_QUIT in the queue, which ends the thread's message loop.
  PostQuitMessage(0);
}

void EraseBackground(const MainWindowState& state, HDC dc) {
  RECT client{};
  GetClientRect(state.window, &client);
  const int band = ScaleLength(kToolbarBandHeight, state.dpi);
  RECT top{0, 0, client.right, band};
  // Without a background brush, as before it is made or after OnDestroy has reset it, the band is
  // filled white. Stock brushes are not ours to delete.
  FillRect(dc, &top, state.backgroundBrush ? state.backgroundBrush.get()
                                           : static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  RECT rest{0, band, client.right, client.bottom};
  FillRect(dc, &rest, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  UniqueBrush line(CreateSolidBrush(kBandLineColour));
  // The line is one pixel high at every DPI and takes the band's last row: at 144 DPI the band is
  // 96 high and the line is row 95. It is drawn last, or the band's fill would cover it.
  RECT lineRect{0, band - 1, client.right, band};
  FillRect(dc, &lineRect, line.get());
}

void ShowAbout(const MainWindowState& state) {
  const std::wstring text =
      FormatTranslated(L"Quorbit Zip %ls\n\n가볍고 빠른 압축 프로그램", FromUtf8(ProgramVersion()).c_str());
  ShowMessageBox(state.window, text, Translate(L"Quorbit Zip 정보"), MB_OK | MB_ICONINFORMATION);
}

void ExtractCommand(MainWindowState& state) {
  const auto extractSelected = Operations().extractSelected;
  // The operation is a table entry that may be null; then, as with no open archive, the command
  // does nothing.
  if (state.archivePath.empty() || extractSelected == nullptr) return;
  // Disabled for the length of the call, so the user cannot change the archive or the selection
  // through this window meanwhile. It is enabled again before being brought to the front, since a
  // disabled window takes no input.
  EnableWindow(state.window, FALSE);
  extractSelected(state.archivePath, state.password, SelectedEntries(state), state.window);
  EnableWindow(state.window, TRUE);
  SetForegroundWindow(state.window);
}

void OnFilterChanged(MainWindowState& state) {
  // The buffer includes the terminating null, so at most the first 255 characters count as the
  // filter.
  wchar_t text[256] = {};
  GetWindowTextW(state.filterBox, text, 256);
  std::wstring filter = text;
  state.filterText = LowerCased(filter);
  RefreshList(state);
}

// Receives both menu choices and control notifications. Only the filter box looks at
// `notification`; the other ids act whatever its value is.
void OnCommand(MainWindowState& state, int id, int notification) {
  switch (id) {
    case kFilterBoxId:
      // An edit control also reports focus changes and the like through WM_COMMAND; refreshing on
      // those would rebuild the list for nothing.
      if (notification == EN_CHANGE) OnFilterChanged(state);
      break;
    case kCommandOpen: OpenArchiveDialog(state); break;
    case kCommandNewArchive: NewArchiveCommand(state); break;
    case kCommandAddFiles: AddFilesCommand(state); break;
    case kCommandTest: TestArchiveCommand(state); break;
    case kCommandExtract: ExtractCommand(state); break;
    case kBannerAcceptId: OnBannerAccept(state); break;
    case kBannerLaterId: OnBannerLater(state); break;
    case kCommandSettings:
      ShowSettingsDialog(state.window, ProgramSettingsIntegration());
      // Applied after the dialog returns, however it was closed.
      ApplyListSettings(state);
      break;
    case kCommandDelete: DeleteSelected(state); break;
    // Goes through WM_CLOSE rather than destroying the window, so the busy check there covers this
    // command too.
    case kCommandExit: SendMessageW(state.window, WM_CLOSE, 0, 0); break;
    case kCommandSelectAll: SelectAllRows(state); break;
    case kCommandRefresh:
      // Refreshing means opening the same path again; with no archive there is nothing to read.
      if (!state.archivePath.empty()) OpenArchive(state, state.archivePath);
      break;
    case kCommandAbout: ShowAbout(state); break;
    case kCommandRename: RenameSelected(state); break;
    default: break;
  }
}

void OnListKey(MainWindowState& state, WORD key) {
  // An empty currentFolder is the top level, so Backspace goes up only from below it. The Esc
  // setting is read at each key press, so a change takes effect at once; without a stored value
  // Esc does nothing. GetKeyState is negative while the key is down.
  switch (ListKeyAction(key, state.archivePath.empty() ? ArchiveShown::No : ArchiveShown::Yes,
                        !state.currentFolder.empty(), GetKeyState(VK_CONTROL) < 0,
                        ReadSettingDword(L"setEscQuit", 0) != 0)) {
    case ListKey::Close: SendMessageW(state.window, WM_CLOSE, 0, 0); break;
    case ListKey::SelectAll: SelectAllRows(state); break;
    case ListKey::GoUp: GoUpFolder(state); break;
    case ListKey::Open: OpenListItem(state); break;
    case ListKey::AddFiles: AddFilesCommand(state); break;
    case ListKey::Delete: DeleteSelected(state); break;
    case ListKey::Rename: RenameSelected(state); break;
    // ListKeyAction returns Reload only with an archive shown, so the path is not empty here.
    case ListKey::Reload: OpenArchive(state, state.archivePath); break;
    case ListKey::Nothing: break;
  }
}

void OnColumnClick(MainWindowState& state, int column) {
  const SortOrder order = SortAfterColumnClick({state.sortKey, state.sortDirection}, column);
  state.sortKey = order.key;
  state.sortDirection = order.direction;
  // The order must be stored first, since the refresh gets nothing but the state.
  RefreshList(state);
}

LRESULT OnTreeNotify(HWND window, MainWindowState& state, NMHDR& header, WPARAM wParam, LPARAM lParam) {
  switch (header.code) {
    case TVN_BEGINDRAGW:
      BeginTreeDrag(state, reinterpret_cast<NMTREEVIEWW&>(header).itemNew.hItem);
      return 0;
    case TVN_ITEMEXPANDEDW:
      // Expanding or collapsing changes which items are visible, and with them the widest text the
      // tree has to fit.
      FitTreeWidth(state);
      return 0;
    // Sent before the branch opens, which leaves time to add its children. The flag test skips
    // collapsing, and returning 0 lets the change go ahead.
    case TVN_ITEMEXPANDINGW: {
      const auto& change = reinterpret_cast<NMTREEVIEWW&>(header);
      if ((change.action & TVE_EXPAND) != 0) ExpandTreeChildren(state, change.itemNew.hItem);
      return 0;
    }
    case TVN_SELCHANGEDW: {
      // Selection changes caused by filling the tree are not the user's choice and must not move
      // currentFolder.
      if (state.fillingTree) return 0;
      const auto found = state.pathOfTreeItem.find(reinterpret_cast<NMTREEVIEWW&>(header).itemNew.hItem);
      // An item missing from the map, such as the null one when the selection is cleared, leaves
      // the folder as it is. Selecting the folder already shown does not refresh the list again.
      if (found != state.pathOfTreeItem.end() && found->second != state.currentFolder) {
        state.currentFolder = found->second;
        RefreshList(state);
      }
      return 0;
    }
    case TVN_KEYDOWN:
      if (reinterpret_cast<NMTVKEYDOWN&>(header).wVKey == VK_BACK && !state.currentFolder.empty()) {
        GoUpFolder(state);
        return 0;
      }
      return DefWindowProcW(window, WM_NOTIFY, wParam, lParam);
    default:
      return DefWindowProcW(window, WM_NOTIFY, wParam, lParam);
  }
}

LRESULT OnListNotify(HWND window, MainWindowState& state, NMHDR& header, WPARAM wParam, LPARAM lParam) {
  switch (header.code) {
    // The list asks for an item's contents when it needs them, so this runs often and during
    // drawing.
    case LVN_GETDISPINFOW:
      ListDispInfo(state, reinterpret_cast<NMLVDISPINFOW&>(header));
      return 0;
    case LVN_BEGINLABELEDITW: {
      const int item = reinterpret_cast<NMLVDISPINFOW&>(header).item.iItem;
      // A nonzero result cancels the edit. Without an archive or a row for the item there is
      // nothing to rename.
      if (state.archivePath.empty() || RowAt(state, item) == nullptr) return 1;
      return OnBeginLabelEdit(state, item);
    }
    case LVN_ENDLABELEDITW: {
      const LVITEMW& item = reinterpret_cast<NMLVDISPINFOW&>(header).item;
      // The text is null when the edit was cancelled, and is passed on as it is. Returning 0 tells
      // the control not to keep the typed text itself.
      OnEndLabelEdit(state, item.iItem, item.pszText);
      return 0;
    }
    case LVN_KEYDOWN:
      OnListKey(state, reinterpret_cast<NMLVKEYDOWN&>(header).wVKey);
      return 0;
    case NM_DBLCLK:
      OpenListItem(state);
      return 0;
    case LVN_BEGINDRAG:
      BeginListDrag(state, reinterpret_cast<NMLISTVIEW&>(header).iItem);
      return 0;
    case LVN_COLUMNCLICK:
      // For a column click, iSubItem holds the column's index.
      OnColumnClick(state, reinterpret_cast<NMLISTVIEW&>(header).iSubItem);
      return 0;
    case NM_RCLICK:
      ShowListContextMenu(state);
      return 0;
    default:
      return DefWindowProcW(window, WM_NOTIFY, wParam, lParam);
  }
}

}  // namespace

// Handles messages in stages. WM_CREATE comes first because it attaches the state; then those that
// must work with or without a state; then, once the state is known to exist, everything else. A
// new case that uses the state belongs in the switch.
LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) return OnCreate(window, *reinterpret_cast<CREATESTRUCTW*>(lParam));
  MainWindowState* state = StateOf(window);

  // Posted records belong to the window from the moment they arrive: freed
  // whether or not there is a state to show them in.
  if (message == kStartupReportMessage) {
    // Takes ownership at once, so the record is freed on every way out, also when there is no
    // window state.
    std::unique_ptr<StartupReport> report(reinterpret_cast<StartupReport*>(lParam));
    if (state != nullptr && report) ShowDefaultAppBanner(*state, *report);
    return 0;
  }
  if (message == kDefaultAppResultMessage) {
    std::unique_ptr<DefaultAppResult> result(reinterpret_cast<DefaultAppResult*>(lParam));
    if (state != nullptr && result) OnDefaultAppResult(*state, wParam != 0, *result);
    return 0;
  }
  if (message == WM_GETMINMAXINFO) {
    // Windows sends this message before WM_CREATE too, when there is no state yet, so 96 DPI
    // stands in for the unknown value.
    MinimumSize minimum = MinimumTrackSize(state != nullptr ? state->dpi : 96);
    if (state != nullptr && state->toolbarRight > 0) {
      // A toolbar of long labels keeps room for the filter box beside it.
      RECT outer{}, client{};
      // The client rectangle starts at 0, so its right edge is its width; an outer width of 1016
      // with a client of 1000 gives a frame of 16.
      GetWindowRect(window, &outer);
      GetClientRect(window, &client);
      minimum = MinimumTrackSize(state->dpi, BandWidthNeeded(state->toolbarRight, state->dpi),
                                 (outer.right - outer.left) - client.right);
    }
    // Only the minimum is replaced; the other limits keep the values the system filled in.
    reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {minimum.width, minimum.height};
    return 0;
  }
  if (state == nullptr) {
    if (message == WM_COMMAND) return 0;
    // Early messages such as WM_NCCREATE need the default answer, or the window could not be
    // created.
    return DefWindowProcW(window, message, wParam, lParam);
  }

  switch (message) {
    case WM_DESTROY:
      OnDestroy(*state);
      return 0;
    case WM_SIZE:
      LayoutMainWindow(*state);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      // BeginPaint has the background erased through WM_ERASEBKGND, where the band is drawn, and
      // marks the area as painted. Without that, WM_PAINT would keep coming.
      if (BeginPaint(window, &paint) != nullptr) ++PaintCount;
      EndPaint(window, &paint);
      return 0;
    }
    case WM_CLOSE:
      // While a job runs, the close request ends here with a beep. Otherwise the default handling
      // destroys the window, which leads to OnDestroy.
      if (IsBusy() > 0) {
        MessageBeep(MB_ICONWARNING);
        return 0;
      }
      return DefWindowProcW(window, message, wParam, lParam);
    case WM_ERASEBKGND:
      EraseBackground(*state, reinterpret_cast<HDC>(wParam));
      // Nonzero says the background is done, so it is not erased again.
      return 1;
    case WM_DRAWITEM: {
      const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      for (int id : state->toolbarIds) {
        // Only buttons listed in toolbarIds are drawn here; another owner-drawn control gets the
        // default handling.
        if (static_cast<UINT>(id) == item.CtlID) {
          DrawToolbarButton(*state, item);
          return TRUE;
        }
      }
      return DefWindowProcW(window, message, wParam, lParam);
    }
    case WM_NOTIFY: {
      auto& header = *reinterpret_cast<NMHDR*>(lParam);
      if (header.idFrom == kTreeId) return OnTreeNotify(window, *state, header, wParam, lParam);
      if (header.idFrom == kListId) return OnListNotify(window, *state, header, wParam, lParam);
      return DefWindowProcW(window, message, wParam, lParam);
    }
    case WM_COMMAND:
      OnCommand(*state, LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_CTLCOLORSTATIC:
      // Transparent mode keeps the text from painting its own background over the returned brush.
      // That is a stock brush, so nothing has to free it.
      SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
      SetTextColor(reinterpret_cast<HDC>(wParam), kStaticTextColour);
      return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
    case WM_CONTEXTMENU:
      // A right click in the list came as NM_RCLICK already; only the
      // keyboard's request (no point) opens the menu here.
      if (reinterpret_cast<HWND>(wParam) == state->list) {
        if (lParam == -1) ShowListContextMenuFromKeyboard(*state);
        return 0;
      }
      return DefWindowProcW(window, message, wParam, lParam);
    case WM_DROPFILES:
      OnDropFiles(*state, reinterpret_cast<HDROP>(wParam));
      return 0;
    case WM_DPICHANGED:
      // The high word is the new vertical DPI, equal to the horizontal one, and lParam points to
      // the window rectangle the system suggests for it.
      OnMainWindowDpiChanged(*state, HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return 0;
    case kListingDoneMessage:
      OnListingDone(*state, static_cast<std::uint32_t>(wParam));
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace qbzip
