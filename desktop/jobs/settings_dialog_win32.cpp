/*
 * Builds the settings window from a table of controls and runs it modally. The controls of all
 * pages live in one window, and changing the page only shows one group and hides the others.
 * Opening follows a fixed order: create, widen the page list, lay out page by page, align, place
 * the bottom row, load the values. Destroying the window posts the quit message that ends the
 * loop. Slow actions run on threads that get the window handle and a copy of the callbacks, not
 * the state, and answer with posted messages, so the state is touched only on the dialog's thread.
 */
#include "desktop/jobs/settings_dialog.h"

#include <commctrl.h>
#include <objbase.h>

#include <algorithm>
#include <memory>
#include <string>

#include "catalogue/translator.h"
#include "desktop/jobs/dialog_frame.h"
#include "desktop/jobs/option_tables.h"
#include "desktop/jobs/prompts.h"
#include "desktop/jobs/settings_dialog_rules.h"
#include "desktop/jobs/settings_store.h"
#include "desktop/jobs/temp_copies.h"

namespace qbzip {
namespace {

// Selects the window class and style in CreatePages. Text also covers the status lines that are
// filled in at run time.
enum class Kind { Check, Button, Combo, Text };

// One control of a page, at 96-DPI coordinates; `field` is where the state
// keeps its handle, when it does.
struct ControlSpec {
  int page;
  int id;
  Kind kind;
  const wchar_t* text;  // a catalogue key, or null for texts made at run time
  // A combo box's height includes its dropped list, which is why it is 200 or 260 although the
  // rows of page 4 are only 34 apart.
  int x, y, width, height;
  HWND SettingsDialogState::*field;
};

// Shared by the labels and titles that are never looked up by id.
constexpr int kNoId = -1;

// In creation order; each page's title comes before its first row.
const ControlSpec kControls[] = {
    {0, kEscQuitBox, Kind::Check, TextKey(L"ESC 키를 누르면 프로그램 닫기"), 178, 48, 512, 22,
     &SettingsDialogState::escQuitBox},
    {0, kWinPosBox, Kind::Check, TextKey(L"창 크기와 자리를 기억했다가 다음에 그대로 열기"), 178, 76, 512, 22,
     &SettingsDialogState::winPosBox},
    {0, kNoId, Kind::Text, TextKey(L"※ 기억한 자리가 지금 없는 모니터라면 기본 자리로 엽니다."), 178, 104, 512, 22,
     nullptr},
    {1, kNoId, Kind::Text,
     TextKey(L"Windows 11 은 기본 앱 지정을 프로그램이 바꾸지 못하게 막아 두었습니다.\n아래 버튼으로 등록을 다시 "
             L"걸거나, Windows 기본 앱 화면에서 직접 고를 수 있습니다."),
     178, 46, 512, 36, nullptr},
    {1, kSetDefaultButton, Kind::Button, TextKey(L"기본 압축 프로그램으로 설정"), 178, 90, 210, 28, nullptr},
    {1, kDefaultAppsButton, Kind::Button, TextKey(L"Windows 기본 앱 화면 열기"), 396, 90, 200, 28, nullptr},
    {1, kDefaultAppStatus, Kind::Text, nullptr, 178, 126, 512, 36, &SettingsDialogState::defaultAppStatus},
    {1, kAssociationLists, Kind::Text, nullptr, 178, 170, 512, 60, nullptr},
    {2, kNoId, Kind::Text, TextKey(L"우클릭 메뉴가 낡아 보이면 새로 고칠 수 있습니다. 탐색기가 잠시 껐다 켜집니다."), 178,
     46, 512, 22, nullptr},
    {2, kRestartExplorerButton, Kind::Button, TextKey(L"우클릭 메뉴 새로 고침"), 178, 76, 190, 28, nullptr},
    {2, kMenuStatus, Kind::Text, nullptr, 178, 112, 512, 36, &SettingsDialogState::menuStatus},
    {3, kMakeDirBox, Kind::Check, TextKey(L"압축 파일명으로 폴더를 만들어 풀기 (기본)"), 178, 48, 512, 22,
     &SettingsDialogState::makeDirBox},
    {3, kRevealBox, Kind::Check, TextKey(L"압축 풀기 완료 후 풀린 폴더 열기"), 178, 76, 512, 22,
     &SettingsDialogState::revealBox},
    {3, kNoId, Kind::Text, TextKey(L"같은 이름이 있을 때"), 178, 110, 130, 20, nullptr},
    {3, kConflictCombo, Kind::Combo, nullptr, 318, 106, 190, 200, &SettingsDialogState::conflictCombo},
    {3, kNoId, Kind::Text, TextKey(L"※ 풀기 대화상자에서 «설정 기억»을 켰다면 그 기억이 여기 기본값보다 우선합니다."), 178,
     142, 512, 22, nullptr},
    {4, kNoId, Kind::Text, TextKey(L"기본 압축 형식"), 178, 50, 110, 20, nullptr},
    {4, kFormatCombo, Kind::Combo, nullptr, 298, 46, 150, 200, &SettingsDialogState::formatCombo},
    {4, kNoId, Kind::Text, TextKey(L"기본 압축 수준"), 178, 84, 110, 20, nullptr},
    {4, kLevelCombo, Kind::Combo, nullptr, 298, 80, 150, 200, &SettingsDialogState::levelCombo},
    {4, kNoId, Kind::Text, TextKey(L"기본 암호화 방식"), 178, 118, 110, 20, nullptr},
    {4, kEncryptionCombo, Kind::Combo, nullptr, 298, 114, 150, 200, &SettingsDialogState::encryptionCombo},
    {4, kNoId, Kind::Text, TextKey(L"기본 분할 크기"), 178, 152, 110, 20, nullptr},
    {4, kSplitCombo, Kind::Combo, nullptr, 298, 148, 190, 260, &SettingsDialogState::splitCombo},
    {4, kTestBox, Kind::Check, TextKey(L"압축 후 무결성 테스트 (기본값)"), 178, 184, 512, 22,
     &SettingsDialogState::testBox},
    {5, kNoId, Kind::Text, TextKey(L"목록 글꼴 크기"), 178, 52, 110, 20, nullptr},
    {5, kFontSizeCombo, Kind::Combo, nullptr, 298, 48, 150, 200, &SettingsDialogState::fontSizeCombo},
    {5, kGridBox, Kind::Check, TextKey(L"목록에 눈금선 그리기"), 178, 84, 512, 22, &SettingsDialogState::gridBox},
    {5, kColSizeBox, Kind::Check, TextKey(L"«크기» 칸 보이기"), 178, 112, 512, 22, &SettingsDialogState::colSizeBox},
    {5, kColTypeBox, Kind::Check, TextKey(L"«형식» 칸 보이기"), 178, 140, 512, 22, &SettingsDialogState::colTypeBox},
    {6, kNoId, Kind::Text,
     TextKey(L"압축 안의 파일을 «열어 보기»·«끌어내기» 할 때 임시 폴더에 사본이 만들어집니다.\n열려 있는 동안 필요해서 "
             L"자동으로 지우지 않습니다 — 여기서 한 번에 비울 수 있습니다."),
     178, 46, 512, 40, nullptr},
    {6, kTempFolderText, Kind::Text, nullptr, 178, 92, 512, 22, nullptr},
    {6, kCleanTempButton, Kind::Button, TextKey(L"임시 파일 지금 비우기"), 178, 120, 190, 28, nullptr},
    {6, kTempStatus, Kind::Text, nullptr, 178, 156, 512, 40, &SettingsDialogState::tempStatus},
    {7, kNoId, Kind::Text, TextKey(L"표시 언어는 Windows 표시 언어를 따릅니다(26개 언어)."), 178, 48, 512, 44, nullptr},
};

// Null for messages that arrive before WM_CREATE has stored the pointer, WM_NCCREATE for one, so
// the window procedure tests the result before using it.
SettingsDialogState* StateOf(HWND window) {
  return reinterpret_cast<SettingsDialogState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

HFONT FontOf(const UniqueGdiObject& font) { return static_cast<HFONT>(font.get()); }

bool IsChecked(HWND box) { return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }
// Any stored value except 0 ticks the box, and saving writes 1 for a ticked box: a stored 5
// becomes 1 after OK.
void SetChecked(HWND box, std::uint32_t value) {
  SendMessageW(box, BM_SETCHECK, value != 0 ? BST_CHECKED : BST_UNCHECKED, 0);
}
// Gives -1 (CB_ERR) when no row is selected; the row-to-value functions turn that into the
// default.
int Selection(HWND combo) { return static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0)); }
void Select(HWND combo, int row) { SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(row), 0); }
void AddRow(HWND combo, const wchar_t* label) {
  SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label));
}

// Rows are added in table order and the combo boxes are created without CBS_SORT, so a row number
// is also the index into its table. Loading and saving both depend on this; sorting the list would
// store the wrong values.
void FillCombo(HWND combo, int id) {
  switch (id) {
    case kFormatCombo:
      for (const CodeChoice& choice : FormatChoices) AddRow(combo, choice.label);
      break;
    case kLevelCombo:
      for (const LevelChoice& choice : LevelChoices) AddRow(combo, choice.label);
      break;
    case kEncryptionCombo:
      for (const CodeChoice& choice : EncryptionChoices) AddRow(combo, choice.label);
      break;
    case kSplitCombo:
      for (const SplitChoice& choice : SplitChoices) AddRow(combo, choice.label);
      break;
    case kFontSizeCombo:
      for (const FontSizeChoice& choice : ListFontSizeChoices) AddRow(combo, choice.label);
      break;
    case kConflictCombo:
      for (const CodeChoice& choice : ConflictPolicyChoices) AddRow(combo, choice.label);
      break;
    default:
      break;
  }
}

HFONT CreateDialogFont(int pixelHeight, int weight, UINT dpi) {
  // A negative height asks for the height of the characters, a positive one for the whole cell
  // including the space above them.
  return CreateFontW(-ScaleToDpi(pixelHeight, dpi), 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                     UiFontFace());
}

HWND CreatePageControl(SettingsDialogState& s, int page, const wchar_t* className, const wchar_t* text, DWORD style,
                       int x, int y, int width, int height, int id, HFONT font, UINT dpi) {
  HWND control = CreateChild(s.window, className, text, style, x, y, width, height, id, font, dpi);
  // CreateChild makes its controls visible; pages start hidden.
  ShowWindow(control, SW_HIDE);
  // Page switching, combo alignment and the measuring for the bottom row all work from these
  // lists. A page control left out of them would stay hidden for good.
  s.pages[static_cast<std::size_t>(page)].push_back(control);
  return control;
}

void CreatePages(SettingsDialogState& s, UINT dpi) {
  int titled = -1;
  for (const ControlSpec& spec : kControls) {
    // A change of page number creates the title, so the rows of one page must stand together in
    // the table. A row placed among another page's rows would produce a second title, and a page
    // without rows gets none.
    if (spec.page != titled) {
      titled = spec.page;
      CreatePageControl(s, spec.page, L"STATIC", SettingsPageNames[static_cast<std::size_t>(spec.page)],
                        SS_LEFT | SS_NOPREFIX, 178, 16, 512, 22, kNoId, FontOf(s.titleFont), dpi);
    }
    const wchar_t* className = L"STATIC";
    DWORD style = SS_LEFT | SS_NOPREFIX;
    if (spec.kind == Kind::Check) {
      className = L"BUTTON";
      style = BS_AUTOCHECKBOX | WS_TABSTOP;
    } else if (spec.kind == Kind::Button) {
      className = L"BUTTON";
      style = BS_PUSHBUTTON | WS_TABSTOP;
    } else if (spec.kind == Kind::Combo) {
      className = WC_COMBOBOXW;
      style = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
    }
    const wchar_t* text = spec.text != nullptr ? TranslateStatic(spec.text) : L"";
    HWND control = CreatePageControl(s, spec.page, className, text, style, spec.x, spec.y, spec.width, spec.height,
                                     spec.id, FontOf(s.font), dpi);
    // The pointer to member stores the handle in the state field named by the table row; loading
    // and saving use these fields.
    if (spec.field != nullptr) s.*spec.field = control;
    if (spec.kind == Kind::Combo) FillCombo(control, spec.id);
  }
  // The run-time texts are set here, before ShowSettingsDialog runs the layout, so that the layout
  // measures the real texts and not empty labels.
  SetDlgItemTextW(s.window, kAssociationLists, AssociationListsText().c_str());
  SetDlgItemTextW(s.window, kTempFolderText, FormatTranslated(L"임시 폴더: %ls", TempFolder().c_str()).c_str());
  std::uint32_t folders = 0;
  // Called with false for the figures alone; CleanNow passes true for the cleaning itself.
  const std::uint64_t bytes = CleanTempCopies(false, &folders);
  SetWindowTextW(s.tempStatus, TempSummaryText(folders, bytes).c_str());
}

// The widest page name on one line in the dialog's font.
int WidestPageName(HWND list, HFONT font) {
  HDC dc = GetDC(list);
  // With a width of 0 FitPageList finds nothing to widen, and the list keeps the size it was
  // created with.
  if (dc == nullptr) return 0;
  HGDIOBJ previous = SelectObject(dc, font);
  int widest = 0;
  for (const wchar_t* name : SettingsPageNames) {
    RECT box{0, 0, 0, 0};
    // DT_CALCRECT only measures. DT_NOPREFIX counts an "&" as a character, as the list box draws
    // it.
    DrawTextW(dc, name, -1, &box, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    widest = std::max(widest, static_cast<int>(box.right - box.left));
  }
  // The earlier font goes back before the DC is released, so that the dialog's font is not left
  // selected in it and can be deleted later.
  SelectObject(dc, previous);
  ReleaseDC(list, dc);
  return widest;
}

// Carries FitPageList's values through the one parameter of EnumChildWindows. `listRight` is the
// edge before the list grows, so the test for what lies right of it does not depend on the new
// width.
struct ShiftPast {
  HWND dialog;
  HWND list;
  int listRight;
  int distance;
};

// Moves a direct child lying right of the page list by the list's growth.
BOOL CALLBACK ShiftPastList(HWND child, LPARAM parameter) {
  const auto* shift = reinterpret_cast<const ShiftPast*>(parameter);
  // EnumChildWindows also visits children of children. Their place is relative to their own
  // parent, which already takes them along, so moving them as well would shift them twice. TRUE
  // continues the enumeration.
  if (child == shift->list || GetParent(child) != shift->dialog) return TRUE;
  const RECT rect = ChildRectInParent(child);
  if (rect.left >= shift->listRight) {
    SetWindowPos(child, nullptr, rect.left + shift->distance, rect.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return TRUE;
}

// Long translations of the page names widen the list; everything right of
// it moves along and the dialog grows by as much.
void FitPageList(SettingsDialogState& s, UINT dpi) {
  RECT client;
  GetClientRect(s.pageList, &client);
  // With a widest name of 170 and a client width of 148 at 96 DPI, 182 is needed and the distance
  // is 34: controls at x 178 move to 212 and the window becomes 34 wider.
  const int needed = WidestPageName(s.pageList, FontOf(s.font)) + ScaleToDpi(12, dpi);
  const int distance = needed - (client.right - client.left);
  // The list only grows; short names leave the created layout as it is.
  if (distance <= 0) return;
  const RECT list = ChildRectInParent(s.pageList);
  ShiftPast shift{s.window, s.pageList, static_cast<int>(list.right), distance};
  EnumChildWindows(s.window, ShiftPastList, reinterpret_cast<LPARAM>(&shift));
  SetWindowPos(s.pageList, nullptr, 0, 0, list.right - list.left + distance, list.bottom - list.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT window;
  GetWindowRect(s.window, &window);
  // The frame keeps its size, so adding the distance to the outer width widens the client area by
  // the same amount and keeps the right margin.
  SetWindowPos(s.window, nullptr, 0, 0, window.right - window.left + distance, window.bottom - window.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The page lists hold bare handles, so the kind of a control is read back from its window class.
// Case is ignored because class names are not case-sensitive.
bool IsCombo(HWND control) {
  wchar_t className[32] = {};
  GetClassNameW(control, className, 32);
  return CompareStringOrdinal(className, -1, WC_COMBOBOXW, -1, TRUE) == CSTR_EQUAL;
}

// The longest choice of a combo box drawn in its font.
int WidestChoice(HWND combo) {
  HDC dc = GetDC(combo);
  if (dc == nullptr) return 0;
  HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(combo, WM_GETFONT, 0, 0)));
  int widest = 0;
  const int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
  for (int row = 0; row < count; ++row) {
    const int length = static_cast<int>(SendMessageW(combo, CB_GETLBTEXTLEN, row, 0));
    // Skips an empty row, and also CB_ERR, which is -1 and would make a huge string size.
    if (length <= 0) continue;
    // CB_GETLBTEXT writes a terminating zero after the text, hence the extra character.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    SendMessageW(combo, CB_GETLBTEXT, row, reinterpret_cast<LPARAM>(text.data()));
    RECT box{0, 0, 0, 0};
    DrawTextW(dc, text.c_str(), length, &box, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    widest = std::max(widest, static_cast<int>(box.right - box.left));
  }
  SelectObject(dc, previous);
  ReleaseDC(combo, dc);
  return widest;
}

// After the pages were fitted one at a time: each page's combo boxes share
// one column (their labels widened by different amounts) and are wide
// enough for their longest choice.
void AlignCombos(SettingsDialogState& s, UINT dpi) {
  // Two passes per page: the first finds the combo box pushed furthest right, the second moves the
  // others to it. Left edges of 298, 321 and 298 all become 321, so no combo box moves back over
  // its widened label.
  for (const std::vector<HWND>& page : s.pages) {
    int column = 0;
    for (HWND control : page) {
      if (IsCombo(control)) column = std::max(column, static_cast<int>(ChildRectInParent(control).left));
    }
    for (HWND combo : page) {
      if (!IsCombo(combo)) continue;
      const RECT closed = ChildRectInParent(combo);
      RECT open;  // the height a combo box is sized by is its open list's
      // The answer is in screen coordinates, so only its height is used, while position and width
      // come from `closed`. Sizing by the closed height would leave no room for the dropped list.
      SendMessageW(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&open));
      // The scroll bar's width stands in for the drop-down arrow beside the text, and 12 scaled
      // pixels are left as padding.
      const int width = std::max(static_cast<int>(closed.right - closed.left),
                                 WidestChoice(combo) + GetSystemMetrics(SM_CXVSCROLL) + ScaleToDpi(12, dpi));
      SetWindowPos(combo, nullptr, column, closed.top, width, open.bottom - open.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
}

// The bottom row below the tallest page (and the page list as tall as
// that), reset at the left, cancel and OK at the right, and the window
// around all of it with the margins it was created with.
void PlaceBottomRow(SettingsDialogState& s, const RECT& createdClient, UINT dpi) {
  const RECT list = ChildRectInParent(s.pageList);
  // The least height is the one the list was created with. If no page is taller, this gives 12 +
  // 420 = 432 at 96 DPI and the buttons land at 442, where they were created.
  int contentBottom = list.top + ScaleToDpi(420, dpi);
  int contentRight = 0;
  // Hidden pages are measured too, so the window fits the largest page and need not change size
  // when another one is picked.
  for (const std::vector<HWND>& page : s.pages) {
    for (HWND control : page) {
      const RECT rect = ChildRectInParent(control);
      contentBottom = std::max(contentBottom, static_cast<int>(rect.bottom));
      contentRight = std::max(contentRight, static_cast<int>(rect.right));
    }
  }
  SetWindowPos(s.pageList, nullptr, 0, 0, list.right - list.left, contentBottom - list.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // 700 and 470 are the right and bottom edges of the OK button as created (612 + 88 and 442 +
  // 28). What the first client area had beyond them is the margin: a client of 704 by 481 gives 4
  // and 11.
  const int rightMargin = createdClient.right - ScaleToDpi(700, dpi);
  const int bottomMargin = createdClient.bottom - ScaleToDpi(470, dpi);
  const HWND reset = GetDlgItem(s.window, kResetButton);
  const HWND cancel = GetDlgItem(s.window, kSettingsCancelButton);
  const HWND ok = GetDlgItem(s.window, kSettingsOkButton);
  const RECT okRect = ChildRectInParent(ok);
  const RECT cancelRect = ChildRectInParent(cancel);
  const int top = contentBottom + ScaleToDpi(10, dpi);

  RECT client;
  GetClientRect(s.window, &client);
  const int okWidth = okRect.right - okRect.left, cancelWidth = cancelRect.right - cancelRect.left;
  // The largest of three needs: the present width, the widest page, and the three buttons side by
  // side. Of the 24 in the last, 8 separate cancel from OK and at least 16 remain between reset
  // and cancel.
  const int width = std::max({static_cast<int>(client.right), contentRight + rightMargin,
                              static_cast<int>(ChildRectInParent(reset).right) + cancelWidth + okWidth +
                                  ScaleToDpi(24, dpi) + rightMargin});
  const int height = top + static_cast<int>(okRect.bottom - okRect.top) + bottomMargin;
  RECT window;
  GetWindowRect(s.window, &window);
  // SetWindowPos takes outer sizes, so the wanted change of the client area is added to the outer
  // size. `client.right` and `client.bottom` are its width and height, as a client rectangle
  // starts at 0, 0.
  SetWindowPos(s.window, nullptr, 0, 0, window.right - window.left + width - client.right,
               window.bottom - window.top + height - client.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Placed from the right edge inwards: with a width of 704, a margin of 4 and buttons 88 wide, OK
  // starts at 612 and cancel at 612 - 8 - 88 = 516.
  const int okLeft = width - rightMargin - okWidth;
  const UINT flags = SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE;
  SetWindowPos(ok, nullptr, okLeft, top, 0, 0, flags);
  SetWindowPos(cancel, nullptr, okLeft - ScaleToDpi(8, dpi) - cancelWidth, top, 0, 0, flags);
  SetWindowPos(reset, nullptr, list.left, top, 0, 0, flags);
}

// A worker over the dialog; a null handle when it could not start.
UniqueHandle StartWorker(const SettingsDialogState& s, LPTHREAD_START_ROUTINE worker) {
  auto start = std::make_unique<SettingsWorkerStart>(SettingsWorkerStart{s.window, s.integration});
  UniqueHandle thread(CreateThread(nullptr, 0, worker, start.get(), 0, nullptr));
  // Ownership is given up only once the thread exists; if CreateThread fails, the block is freed
  // here. The worker may already have deleted it at this point, which does no harm, since
  // release() does not touch the object.
  if (thread) start.release();  // the worker's now
  return thread;
}

void StartSetDefault(SettingsDialogState& s) {
  // A held handle means a worker is running; OnDefaultAppDone clears it.
  if (s.defaultAppThread) return;
  SetWindowTextW(s.defaultAppStatus, Translate(L"기본 압축 프로그램으로 설정하는 중…"));
  EnableWindow(GetDlgItem(s.window, kSetDefaultButton), FALSE);
  s.defaultAppThread = StartWorker(s, SetDefaultThread);
  // Without a thread no message will arrive to enable the button again, so it is done here.
  if (!s.defaultAppThread) EnableWindow(GetDlgItem(s.window, kSetDefaultButton), TRUE);
}

// Serves both a worker that could not start and one that has reported back. Either way the button
// becomes usable again for another try.
void ShowExplorerRestartResult(SettingsDialogState& s, bool started) {
  SetWindowTextW(s.menuStatus, started ? Translate(L"새로 고침을 시작했습니다 — 잠시 뒤 메뉴에 반영됩니다.")
                                       : Translate(L"새로 고침을 시작하지 못했습니다 — 잠시 후 다시 시도해 주십시오."));
  EnableWindow(GetDlgItem(s.window, kRestartExplorerButton), TRUE);
}

// The restart waits for the new Explorer: on a worker, so the dialog answers
// meanwhile; one at a time.
void RefreshExplorerMenu(SettingsDialogState& s) {
  if (s.restartThread) return;
  SetWindowTextW(s.menuStatus, Translate(L"탐색기 메뉴를 새로 고치는 중… (탐색기가 잠시 껐다 켜집니다)"));
  EnableWindow(GetDlgItem(s.window, kRestartExplorerButton), FALSE);
  s.restartThread = StartWorker(s, RestartExplorerThread);
  if (!s.restartThread) ShowExplorerRestartResult(s, false);
}

void OnExplorerRestartDone(SettingsDialogState* s, WPARAM started) {
  if (s == nullptr) return;
  // Closes the handle without affecting the thread, and thereby lets RefreshExplorerMenu start the
  // next one.
  s->restartThread.reset();
  ShowExplorerRestartResult(*s, started != 0);
}

void CleanNow(SettingsDialogState& s) {
  std::uint32_t folders = 0;
  const std::uint64_t before = CleanTempCopies(false, &folders);
  CleanTempCopies(true, nullptr);
  // Cleared so that the number reported as kept comes from the second count alone.
  folders = 0;
  const std::uint64_t after = CleanTempCopies(false, &folders);
  // The freed size is the difference of the two counts: 5 MB before and 1 MB after read as 4.0 MB,
  // with the folders still found reported as kept. Copies made in between can make the second
  // count larger, and the unsigned subtraction would then wrap, so 0 is shown.
  SetWindowTextW(s.tempStatus, TempCleanedText(before >= after ? before - after : 0, folders).c_str());
}

void OnDefaultAppDone(SettingsDialogState* s, LPARAM lParam) {
  // The message hands over the string, so it is deleted below even when the window has no state to
  // show it in.
  auto* text = reinterpret_cast<std::wstring*>(lParam);
  if (text == nullptr) return;
  if (s != nullptr) {
    SetWindowTextW(s->defaultAppStatus, text->c_str());
    EnableWindow(GetDlgItem(s->window, kSetDefaultButton), TRUE);
    s->defaultAppThread.reset();
  }
  delete text;
}

void OnCommand(SettingsDialogState& s, int id, int code) {
  switch (id) {
    case kSettingsPageList:
      // LBS_NOTIFY also brings focus and double-click notifications, which are ignored here.
      // LB_GETCURSEL can answer -1, hence the range test before the page is used as an index.
      if (code == LBN_SELCHANGE) {
        const int page = static_cast<int>(SendMessageW(s.pageList, LB_GETCURSEL, 0, 0));
        if (page >= 0 && page < kSettingsPageCount) ShowSettingsPage(s, page);
      }
      break;
    case kSetDefaultButton:
      StartSetDefault(s);
      break;
    case kDefaultAppsButton:
      if (s.integration.openDefaultApps != nullptr) s.integration.openDefaultApps();
      break;
    case kRestartExplorerButton:
      RefreshExplorerMenu(s);
      break;
    case kCleanTempButton:
      CleanNow(s);
      break;
    case kResetButton:
      // Once the stored values are gone, loading fills the controls with its fallback values.
      // Cancelling afterwards does not bring the old ones back.
      ResetSettings();
      LoadSettingsDialog(s);
      break;
    case kSettingsOkButton:
      // Saving reads the controls, so it must come before the window and its children are
      // destroyed. `saved` becomes the result of ShowSettingsDialog.
      SaveSettingsDialog(s);
      s.saved = true;
      DestroyWindow(s.window);
      break;
    case kSettingsCancelButton:
      DestroyWindow(s.window);
      break;
    default:  // among them IDCANCEL, which Esc sends: Esc does not close
      break;
  }
}

}  // namespace

void ShowSettingsPage(SettingsDialogState& state, int page) {
  for (int k = 0; k < kSettingsPageCount; ++k) {
    for (HWND control : state.pages[static_cast<std::size_t>(k)]) ShowWindow(control, k == page ? SW_SHOW : SW_HIDE);
  }
  // LB_SETCURSEL sends no LBN_SELCHANGE, so selecting the row here does not lead back into this
  // function through OnCommand.
  SendMessageW(state.pageList, LB_SETCURSEL, static_cast<WPARAM>(page), 0);
}

// The second argument of each read applies when nothing is stored. For the combo boxes it should
// stay equal to what the row-to-value functions give for no selection ("zip", 6, "aes256", "0",
// 12, "ask"), or the two defaults would drift apart.
void LoadSettingsDialog(SettingsDialogState& s) {
  SetChecked(s.escQuitBox, ReadSettingDword(L"setEscQuit", 0));
  SetChecked(s.makeDirBox, ReadSettingDword(L"setExMakeDir", 1));
  SetChecked(s.revealBox, ReadSettingDword(L"setExReveal", 0));
  Select(s.formatCombo, FormatRowOf(ReadSettingString(L"setDefFmt", L"zip")));
  Select(s.levelCombo, LevelRowOf(ReadSettingDword(L"setDefLevel", 6)));
  SetChecked(s.testBox, ReadSettingDword(L"setDefTest", 0));
  Select(s.encryptionCombo, EncryptionRowOf(ReadSettingString(L"setDefEnc", L"aes256")));
  // A stored size that no row offers is shown as row 0, and OK then writes that row's value over
  // it.
  Select(s.splitCombo, SplitRowOf(ReadSettingString(L"setDefSplit", L"0")));
  SetChecked(s.winPosBox, ReadSettingDword(L"setWinPos", 1));
  SetChecked(s.gridBox, ReadSettingDword(L"setGrid", 0));
  SetChecked(s.colSizeBox, ReadSettingDword(L"setColSize", 1));
  SetChecked(s.colTypeBox, ReadSettingDword(L"setColType", 1));
  Select(s.fontSizeCombo, FontSizeRowOf(ReadSettingDword(L"setListPt", 12)));
  Select(s.conflictCombo, ConflictRowOf(ReadSettingString(L"setExConflict", L"ask")));
}

// Writes every bound value, changed or not, so after OK the defaults are stored explicitly too.
void SaveSettingsDialog(SettingsDialogState& s) {
  WriteSettingDword(L"setEscQuit", IsChecked(s.escQuitBox) ? 1 : 0);
  WriteSettingDword(L"setExMakeDir", IsChecked(s.makeDirBox) ? 1 : 0);
  WriteSettingDword(L"setExReveal", IsChecked(s.revealBox) ? 1 : 0);
  WriteSettingString(L"setDefFmt", FormatCodeAt(Selection(s.formatCombo)));
  WriteSettingDword(L"setDefLevel", LevelAt(Selection(s.levelCombo)));
  WriteSettingDword(L"setDefTest", IsChecked(s.testBox) ? 1 : 0);
  WriteSettingString(L"setDefEnc", EncryptionCodeAt(Selection(s.encryptionCombo)));
  WriteSettingString(L"setDefSplit", SplitTextAt(Selection(s.splitCombo)));
  WriteSettingDword(L"setWinPos", IsChecked(s.winPosBox) ? 1 : 0);
  WriteSettingDword(L"setGrid", IsChecked(s.gridBox) ? 1 : 0);
  WriteSettingDword(L"setColSize", IsChecked(s.colSizeBox) ? 1 : 0);
  WriteSettingDword(L"setColType", IsChecked(s.colTypeBox) ? 1 : 0);
  WriteSettingDword(L"setListPt", FontSizeAt(Selection(s.fontSizeCombo)));
  WriteSettingString(L"setExConflict", ConflictCodeAt(Selection(s.conflictCombo)));
}

DWORD WINAPI SetDefaultThread(LPVOID parameter) {
  // Takes ownership first, so the block is freed on every way out of the thread.
  const std::unique_ptr<SettingsWorkerStart> start(static_cast<SettingsWorkerStart*>(parameter));
  const HWND dialog = start->dialog;
  const AssociationResult outcome =
      start->integration.setAsDefault != nullptr ? start->integration.setAsDefault() : AssociationResult{};
  // On the heap because it must outlive this thread: after a successful post it belongs to the
  // window procedure, after a failed one still to this function.
  auto* text = new std::wstring(DefaultAppStatusText(outcome));
  if (!PostMessageW(dialog, kDefaultAppDoneMessage, outcome.ok ? 1 : 0, reinterpret_cast<LPARAM>(text))) {
    delete text;  // the dialog is gone
  }
  return 0;
}

DWORD WINAPI RestartExplorerThread(LPVOID parameter) {
  const std::unique_ptr<SettingsWorkerStart> start(static_cast<SettingsWorkerStart*>(parameter));
  const HWND dialog = start->dialog;
  // The restart may open explorer.exe through the shell.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const bool started = start->integration.refreshExplorerMenu != nullptr && start->integration.refreshExplorerMenu();
  // Only a successful CoInitializeEx may be balanced, and S_FALSE (already initialised) counts as
  // one. After a failure such as RPC_E_CHANGED_MODE the call would undo someone else's
  // initialisation.
  if (SUCCEEDED(com)) CoUninitialize();
  // Carries no allocation, so a post that fails because the dialog is gone leaves nothing to free.
  PostMessageW(dialog, kExplorerRestartDoneMessage, started ? 1 : 0, 0);
  return 0;
}

LRESULT CALLBACK SettingsDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  SettingsDialogState* s = StateOf(window);
  switch (message) {
    case WM_CREATE:
      return KeepCreateParam(window, lParam);
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      // Ends the message loop in ShowSettingsDialog: GetMessageW returns 0 for the quit message.
      // OK, cancel and the close box all come through here.
      PostQuitMessage(0);
      return 0;
    case WM_COMMAND:
      if (s != nullptr) OnCommand(*s, LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_CTLCOLORSTATIC:
      return StaticOnWindowColour(wParam);
    case WM_ACTIVATE:
      // When the focus helper handles the activation, DefWindowProcW is skipped, because it would
      // set the keyboard focus to the dialog window itself.
      if (s != nullptr && s->focus.OnActivate(window, wParam)) return 0;
      return DefWindowProcW(window, message, wParam, lParam);
    case kDefaultAppDoneMessage:
      OnDefaultAppDone(s, lParam);
      return 0;
    case kExplorerRestartDoneMessage:
      OnExplorerRestartDone(s, wParam);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

bool ShowSettingsDialog(HWND owner, const SettingsIntegration& integration) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  const UINT dpi = GetDpiForSystem();

  RegisterJobWindowClass(kSettingsDialogClass, SettingsDialogProc);

  SettingsDialogState s;
  s.integration = integration;
  // The address of `s` goes along as the creation parameter, so `s` must stay in place while the
  // window lives. `s.window` is set only after this call returns; messages sent during creation
  // have just the handle they come with.
  s.window = CreateWindowExW(WS_EX_DLGMODALFRAME | JobWindowExStyle(owner), kSettingsDialogClass,
                             Translate(L"환경 설정"), WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT, CW_USEDEFAULT,
                             ScaleToDpi(720, dpi), ScaleToDpi(520, dpi), owner, nullptr, GetModuleHandleW(nullptr),
                             &s);
  if (s.window == nullptr) return false;
  RECT createdClient;
  // Taken before any layout step resizes the window, because PlaceBottomRow derives the margins
  // from it.
  GetClientRect(s.window, &createdClient);
  s.font.reset(CreateDialogFont(14, FW_NORMAL, dpi));
  s.titleFont.reset(CreateDialogFont(15, FW_SEMIBOLD, dpi));

  // LBS_NOINTEGRALHEIGHT keeps the exact height, which PlaceBottomRow sets to match the pages,
  // instead of rounding it to whole rows. LBS_NOTIFY is what makes the list report a change of
  // selection.
  s.pageList = CreateChild(s.window, L"LISTBOX", L"", WS_BORDER | WS_TABSTOP | WS_VSCROLL | LBS_NOINTEGRALHEIGHT |
                                                         LBS_NOTIFY,
                           12, 12, 150, 420, kSettingsPageList, FontOf(s.font), dpi);
  // Added in page order, so the list's row number is the page number.
  for (const wchar_t* name : SettingsPageNames) {
    SendMessageW(s.pageList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  }
  CreatePages(s, dpi);
  CreateChild(s.window, L"BUTTON", Translate(L"초기화"), BS_PUSHBUTTON | WS_TABSTOP, 12, 442, 88, 28, kResetButton,
              FontOf(s.font), dpi);
  CreateChild(s.window, L"BUTTON", Translate(L"취소"), BS_PUSHBUTTON | WS_TABSTOP, 516, 442, 88, 28,
              kSettingsCancelButton, FontOf(s.font), dpi);
  CreateChild(s.window, L"BUTTON", Translate(L"확인"), BS_DEFPUSHBUTTON | WS_TABSTOP, 612, 442, 88, 28,
              kSettingsOkButton, FontOf(s.font), dpi);

  // The list goes first because its growth moves the pages. The pages lie on top of one another,
  // so each is shown alone for its layout pass. Combo boxes are aligned after the labels have
  // their final widths, and the bottom row comes last because it needs the final extent of every
  // page.
  FitPageList(s, dpi);
  for (int page = 0; page < kSettingsPageCount; ++page) {
    ShowSettingsPage(s, page);
    AutoLayoutDialog(s.window, 8);
  }
  AlignCombos(s, dpi);
  PlaceBottomRow(s, createdClient, dpi);
  LoadSettingsDialog(s);
  // The layout loop leaves page 7 showing, so the first page is selected again before the window
  // appears.
  ShowSettingsPage(s, 0);

  OwnerDisabled ownerHold(owner);
  ShowWindow(s.window, SW_SHOW);
  s.focus.Start(s.pageList);
  MSG message;
  // The comparison with 0 ends the loop on the quit message and also on -1, GetMessageW's error,
  // which would otherwise count as true.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (IsDialogMessageW(s.window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // The owner is enabled before it is brought to the front, so that it can take input as soon as
  // it is active.
  ownerHold.Release();
  if (owner != nullptr) SetForegroundWindow(owner);
  // A worker that has reported back left an empty handle and is skipped. The others are waited for
  // in turn, 30 s each, so both together can take up to 60 s. When the time is up only the handle
  // is closed and the thread runs on; it can, since it holds its own copy of the callbacks.
  for (UniqueHandle* worker : {&s.defaultAppThread, &s.restartThread}) {
    if (!*worker) continue;
    WaitForSingleObject(worker->get(), 30000);
    worker->reset();
  }
  return s.saved;
}

}  // namespace qbzip
