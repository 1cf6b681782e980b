// The new-archive dialog's frame: its controls at their places for the
// mode, the label and list columns widened to their translations, the rows
// that span the grown window, the list's fitted columns and the frame kept
// on its monitor. The arithmetic is compress_dialog_layout.
#include "desktop/jobs/compress_dialog_state.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalogue/translator.h"
#include "desktop/jobs/archive_operations.h"
#include "desktop/jobs/compress_dialog_layout.h"
#include "desktop/jobs/option_tables.h"

namespace qbzip::compress_dialog {

namespace {

// The id travels in the menu parameter, where a child window carries it, so that GetDlgItem and
// WM_COMMAND know the control by it. The window and the font in `state` must be set before the
// first call.
HWND AddControl(CompressDialogState& state, const wchar_t* className, const std::wstring& text, DWORD style,
                int x, int y, int width, int height, int id, DWORD exStyle = 0) {
  HWND control = CreateWindowExW(exStyle, className, text.c_str(), WS_CHILD | WS_VISIBLE | style, x, y, width,
                                 height, state.window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 GetModuleHandleW(nullptr), nullptr);
  if (control != nullptr) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(state.font.get()), FALSE);
  return control;
}

// Made without WS_VISIBLE and a font, as nobody sees it. It gives the handle and the id that code
// serving both modes asks for, and answers with an empty text or no selection.
HWND AddPlaceholder(CompressDialogState& state, const wchar_t* className, DWORD style, int id) {
  return CreateWindowExW(0, className, L"", WS_CHILD | WS_DISABLED | style, 110, 258, 1, 1, state.window,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

// The text passes through WithAccessKey, so a "(P)" in a translation becomes an Alt key. The id of
// -1 is for labels that are not looked up by id.
HWND AddLabel(CompressDialogState& state, const wchar_t* translated, int x, int y, int width, int id = -1,
              DWORD align = SS_LEFT) {
  return AddControl(state, L"STATIC", WithAccessKey(translated), align, x, y, width, 18, id);
}

HWND AddButton(CompressDialogState& state, const wchar_t* translated, int x, int y, int width, int height, int id,
               DWORD style = BS_PUSHBUTTON) {
  return AddControl(state, L"BUTTON", WithAccessKey(translated), style, x, y, width, height, id);
}

// The height covers the box and the list it opens, as a combo box counts it, so 200 gives room for
// rows and not a taller closed box.
HWND AddDropDown(CompressDialogState& state, int x, int y, int width, int height, int id) {
  return AddControl(state, L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_VSCROLL, x, y, width, height, id);
}


LayoutRect RectOf(HWND control) {
  const RECT rect = ChildRectInParent(control);
  return {rect.left, rect.top, rect.right, rect.bottom};
}

// Moves without repainting: the layout steps run before AskCompressRequest shows the window, which
// then paints the controls at their final places.
void Place(HWND control, const LayoutRect& rect) {
  MoveWindow(control, rect.left, rect.top, rect.Width(), rect.Height(), FALSE);
}

void PlaceIfMoved(HWND control, const LayoutRect& before, const LayoutRect& after) {
  if (after != before) Place(control, after);
}

// Top and height stay as they are; `dx` shifts the left edge and `dWidth` is added to the width,
// so the right edge moves by their sum.
void MoveControl(HWND control, int dx, int dWidth) {
  const RECT rect = ChildRectInParent(control);
  MoveWindow(control, rect.left + dx, rect.top, rect.right - rect.left + dWidth, rect.bottom - rect.top, FALSE);
}

// Widens `control`, a child of `dialog`, by `grow` and moves what lies
// right of it in its row (WidenedInRow).
void WidenInRow(HWND dialog, HWND control, int grow) {
  if (grow <= 0 || control == nullptr) return;
  std::vector<HWND> children;
  std::vector<LayoutRect> rects;
  std::size_t index = 0;
  bool found = false;
  // The two vectors run in step, one entry for each direct child, and `index` is the control's
  // place in both. The rectangles are all read before anything moves, so no move can change what
  // counts as the control's row.
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    if (child == control) {
      index = children.size();
      found = true;
    }
    children.push_back(child);
    rects.push_back(RectOf(child));
  }
  if (!found) return;
  const std::vector<LayoutRect> moved = WidenedInRow(rects, index, grow);
  for (std::size_t k = 0; k < children.size(); ++k) PlaceIfMoved(children[k], rects[k], moved[k]);
}

// What a column of labels or drop-down lists needs beyond its width: the
// widest label text, or the widest row with the list's button.
int ColumnGrowthOf(const std::vector<HWND>& controls, HFONT font, bool dropDowns) {
  // Widths depend on the font, so the dialog's own is selected into a screen DC for measuring; the
  // DC gets its earlier font back before it is released.
  HDC dc = GetDC(nullptr);
  HGDIOBJ previous = SelectObject(dc, font);
  std::vector<TextInBox> measured;
  for (HWND control : controls) {
    std::vector<std::wstring> texts;
    if (dropDowns) {
      const int rows = static_cast<int>(SendMessageW(control, CB_GETCOUNT, 0, 0));
      for (int row = 0; row < rows; ++row) {
        // CB_GETLBTEXTLEN leaves out the terminator that CB_GETLBTEXT writes, hence one character
        // more; the copy through c_str() below drops it again.
        std::wstring text(static_cast<std::size_t>(SendMessageW(control, CB_GETLBTEXTLEN, row, 0)) + 1, L'\0');
        SendMessageW(control, CB_GETLBTEXT, row, reinterpret_cast<LPARAM>(text.data()));
        texts.push_back(text.c_str());
      }
    } else {
      texts.push_back(WindowText(control));
    }
    const std::int32_t boxWidth = RectOf(control).Width();
    for (const std::wstring& text : texts) {
      RECT box{0, 0, 0, 0};
      // DT_CALCRECT fills in the rectangle and draws nothing. Prefixes are honoured, so a label's
      // "(&P)" is measured as the "(P)" it shows.
      DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, DT_CALCRECT | DT_SINGLELINE);
      measured.push_back({static_cast<std::int32_t>(box.right), boxWidth});
    }
  }
  SelectObject(dc, previous);
  ReleaseDC(nullptr, dc);
  // A label text 100 pixels wide in a box of 90 needs 100 + 2 - 90 = 12 more. A drop-down list
  // also has to leave room for its button, taken to be as wide as a vertical scroll bar, and for
  // 10 pixels around the text.
  return ColumnGrowth(measured, dropDowns ? GetSystemMetrics(SM_CXVSCROLL) + 10 : 2);
}

}  // namespace

// Lets the list size each column to its cells, reads that width back as the wanted one and leaves
// the sharing to ShareColumnWidths. It relies on `columnLeast` having one entry for each column in
// column order, as CreateControls fills it.
void FitColumns(CompressDialogState& state) {
  HWND list = state.list;
  RECT client{};
  GetClientRect(list, &client);
  int available = client.right;
  // The client width already leaves out a scroll bar that is showing; one that is not yet there
  // has to be subtracted here.
  if ((GetWindowLongPtrW(list, GWL_STYLE) & WS_VSCROLL) == 0) available -= GetSystemMetrics(SM_CXVSCROLL);
  // The columns pass through their automatic widths on the way to the final ones; with redrawing
  // off those steps are not seen.
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  std::vector<ColumnNeed> needs;
  for (std::size_t k = 0; k < state.columnLeast.size(); ++k) {
    const int column = static_cast<int>(k);
    // LVSCW_AUTOSIZE goes by the cells and not by the heading, which is why the heading's need is
    // kept apart in `columnLeast`.
    SendMessageW(list, LVM_SETCOLUMNWIDTH, column, MAKELPARAM(LVSCW_AUTOSIZE, 0));
    const int wanted = static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, column, 0));
    needs.push_back({state.columnLeast[k], wanted});
  }
  const std::vector<std::int32_t> widths = ShareColumnWidths(available, needs);
  for (std::size_t k = 0; k < widths.size(); ++k)
    SendMessageW(list, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(k), MAKELPARAM(widths[k], 0));
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  // Turning redrawing on again does not paint what changed meanwhile, so the whole list is marked
  // for painting.
  InvalidateRect(list, nullptr, TRUE);
}

// Below the mode's own rows everything hangs on `y`, the top of the level row: with 322 for a new
// archive the passwords stand at 354, the check boxes at 388, the status at 418 and the buttons at
// 444, and each 36 higher when adding.
void CreateControls(CompressDialogState& state) {
  const bool createNew = state.createNew;
  const int y = CompressDialogRowsTop(createNew);
  AddLabel(state, Translate(L"담을 파일/폴더"), 16, 12, 200);
  // LVS_SHAREIMAGELISTS matters because the icons set below are the system's image list: without
  // it the list view would destroy that shared list along with itself.
  state.list = AddControl(state, WC_LISTVIEWW, L"",
                          WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS, 16, 34, 592, 180,
                          kNewDlgList);
  // Wine mirrors the text of a double-buffered list in a mirrored window.
  const DWORD buffered = IsRightToLeft() ? 0 : LVS_EX_DOUBLEBUFFER;
  SendMessageW(state.list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | buffered);
  SHFILEINFOW info{};
  const auto icons = reinterpret_cast<HIMAGELIST>(
      SHGetFileInfoW(L"", 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
  if (icons != nullptr) SendMessageW(state.list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(icons));
  const struct {
    const wchar_t* title;
    int width;
  } columns[] = {{Translate(L"이름"), 180}, {Translate(L"파일 크기"), 90}, {Translate(L"경로"), 300}};
  // With headings 100 pixels wide, the name column keeps 180, the size column grows from 90 to
  // 116, and the path column starts at 300 but may shrink to 116.
  for (int k = 0; k < 3; ++k) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    // The structure wants a writable pointer because it also serves for reading columns; inserting
    // one only reads the text.
    column.pszText = const_cast<wchar_t*>(columns[k].title);
    // A translated heading longer than the column widens it.
    const int heading = static_cast<int>(
        SendMessageW(state.list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(columns[k].title)));
    column.cx = std::max(columns[k].width, heading + 16);
    // The path column, last, gives way to a name that would be cut.
    state.columnLeast.push_back(k == 2 ? heading + 16 : column.cx);
    column.iSubItem = k;
    SendMessageW(state.list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(k), reinterpret_cast<LPARAM>(&column));
  }
  AddButton(state, Translate(L"추가(A)…"), 16, 220, 90, 26, kNewDlgAddFiles);
  AddButton(state, Translate(L"폴더 추가…"), 112, 220, 90, 26, kNewDlgAddFolder);
  AddButton(state, Translate(L"제거(D)"), 208, 220, 80, 26, kNewDlgRemove);
  state.summary = AddControl(state, L"STATIC", L"", SS_RIGHT, 300, 224, 308, 18, kNewDlgSummary);

  if (createNew) {
    // Labels are collected by column so that AlignLabelColumns can widen them together. Each sits
    // 4 pixels below the top of its box, which still counts as the same row in WidenedInRow.
    state.leftLabels.push_back(AddLabel(state, Translate(L"파일 이름"), 16, 262, 90));
    state.name = AddControl(state, L"EDIT", L"", WS_BORDER | ES_AUTOHSCROLL | PathFieldAlignment(), 110, 258, 430, 24,
                            kNewDlgName);
    KeepPathLeftToRight(state.name);
    state.browseName = AddControl(state, L"BUTTON", L"…", BS_PUSHBUTTON, 546, 258, 30, 24, kNewDlgBrowseName);
    state.leftLabels.push_back(AddLabel(state, Translate(L"압축 형식"), 16, 294, 90));
    state.format = AddDropDown(state, 110, 290, 150, 200, kNewDlgFormat);
    for (const auto& choice : FormatChoices) AddComboRow(state.format, choice.label);
    // A drop-down list starts with nothing selected, so the first row is chosen here, after the
    // rows exist.
    SendMessageW(state.format, CB_SETCURSEL, 0, 0);
    state.middleLabels.push_back(AddLabel(state, Translate(L"분할 압축"), 280, 294, 80));
    state.split = AddDropDown(state, 364, 290, 150, 240, kNewDlgSplit);
    for (const auto& choice : SplitChoices) AddComboRow(state.split, choice.label);
    // Added after the SplitChoices rows, so its index equals their number and the others keep the
    // index of their table entry.
    AddComboRow(state.split, Translate(L"직접 입력(MB)"));
    SendMessageW(state.split, CB_SETCURSEL, 0, 0);
    // ES_NUMBER stops other characters from being typed but not from being pasted, so the text
    // still needs the check in CustomSplitBytes.
    state.splitCustom = AddControl(state, L"EDIT", L"", WS_BORDER | ES_NUMBER | ES_AUTOHSCROLL, 520, 290, 56, 24,
                                   kNewDlgSplitCustom);
    EnableWindow(state.splitCustom, FALSE);
  } else {
    // Placeholders, hidden and disabled, so that no output name and no
    // format choice are found.
    state.name = AddPlaceholder(state, L"EDIT", 0, kNewDlgName);
    state.format = AddPlaceholder(state, L"COMBOBOX", CBS_DROPDOWNLIST, kNewDlgFormat);
    const std::wstring target = FormatTranslated(L"추가 대상: %ls", DisplayNameOf(state.appendTarget).c_str());
    AddControl(state, L"STATIC", WithAccessKey(target), SS_LEFT, 16, 262, 560, 18, -1);
  }

  state.leftLabels.push_back(AddLabel(state, Translate(L"압축 수준"), 16, y + 4, 90));
  // Stays empty here: FillLevels adds the rows once a format is selected, because they depend on
  // it.
  state.level = AddDropDown(state, 110, y, 150, 200, kNewDlgLevel);
  state.middleLabels.push_back(AddLabel(state, Translate(L"암호화 방식"), 280, y + 4, 80));
  state.encryption = AddDropDown(state, 364, y, 176, 200, kNewDlgEncryption);
  for (const auto& choice : EncryptionChoices) AddComboRow(state.encryption, choice.label);
  SendMessageW(state.encryption, CB_SETCURSEL, 0, 0);
  // The label's access key moves the focus to the control created next.
  state.leftLabels.push_back(AddLabel(state, Translate(L"암호 설정(P)"), 16, y + 36, 90));
  // The second password box ends at 330 + 210 = 540, in line with the encryption list (364 + 176)
  // and, for a new archive, the name box (110 + 430).
  state.password = AddControl(state, L"EDIT", L"", WS_BORDER | ES_AUTOHSCROLL | ES_PASSWORD, 110, y + 32, 210, 24,
                              kNewDlgPassword);
  state.confirm = AddControl(state, L"EDIT", L"", WS_BORDER | ES_AUTOHSCROLL | ES_PASSWORD, 330, y + 32, 210, 24,
                             kNewDlgConfirm);
  state.testAfter = AddButton(state, Translate(L"압축 후 테스트(T)"), 16, y + 66, 150, 20, kNewDlgTestAfter,
                              BS_AUTOCHECKBOX);
  state.deleteAfter = AddButton(state, Translate(L"압축 후 원본파일 삭제(E)"), 176, y + 66, 190, 20,
                                kNewDlgDeleteAfter, BS_AUTOCHECKBOX);
  state.onePerItem = AddButton(state, Translate(L"각각 파일명/폴더명으로 압축하기"), 376, y + 66, 230, 20,
                               kNewDlgOnePerItem, BS_AUTOCHECKBOX);
  // Adding neither tests afterwards nor deletes what it added: choices it
  // would ignore are not offered.
  if (!createNew)
    for (HWND box : {state.onePerItem, state.testAfter, state.deleteAfter}) EnableWindow(box, FALSE);
  state.status = AddControl(state, L"STATIC", L"", SS_LEFT, 16, y + 96, 592, 18, kNewDlgStatus);
  AddButton(state, Translate(L"취소"), 424, y + 122, 88, 28, kNewDlgCancel);
  // Start ends at 520 + 88 = 608, the right edge of the list and the status line;
  // StretchFullWidthControls keeps the three in line when the window grows.
  AddButton(state, createNew ? Translate(L"압축 시작") : Translate(L"추가 시작"), 520, y + 122, 88, 28, kNewDlgStart,
            BS_DEFPUSHBUTTON);
}

// Works from left to right: left labels, left lists, middle labels, right lists. Widening one
// control pushes the rest of its row, and since all controls of a column grow by the same amount,
// the next column stays aligned. The level list must be filled before this, as its rows are
// measured.
void AlignLabelColumns(CompressDialogState& state) {
  const HFONT font = static_cast<HFONT>(state.font.get());
  std::vector<HWND> leftLists = {state.level};
  std::vector<HWND> rightLists = {state.encryption};
  if (state.createNew) {
    leftLists.push_back(state.format);
    rightLists.push_back(state.split);
  }
  int widened = 0;
  const auto widenColumn = [&](const std::vector<HWND>& column, int grow) {
    if (grow <= 0) return;
    for (HWND control : column) WidenInRow(state.window, control, grow);
    widened += grow;
  };
  const int labels = ColumnGrowthOf(state.leftLabels, font, false);
  // This also shifts the name box with its browse button and both password boxes, whose labels
  // belong to the left column. The later growths do not reach those two rows.
  widenColumn(state.leftLabels, labels);
  widenColumn(leftLists, ColumnGrowthOf(leftLists, font, true));
  widenColumn(state.middleLabels, ColumnGrowthOf(state.middleLabels, font, false));
  widenColumn(rightLists, ColumnGrowthOf(rightLists, font, true));
  // The name box reaches as far as the rows below it.
  if (state.createNew && state.browseName != nullptr) {
    // If the left labels grow by 20, the left lists by 10 and the middle labels by 5, `widened` is
    // 35. The name box has already moved by 20, so it gets 15 wider and ends at 575, as the
    // encryption list does.
    const int beyondLabels = widened - std::max(labels, 0);  // the lists' and middle labels' growth
    MoveControl(state.name, 0, beyondLabels);
    MoveControl(state.browseName, beyondLabels, 0);
  }
}

// Has to run after AutoLayoutDialog, because it goes by the client width the window has then.
void StretchFullWidthControls(CompressDialogState& state) {
  RECT client{};
  GetClientRect(state.window, &client);
  const HWND start = GetDlgItem(state.window, kNewDlgStart);
  const HWND cancel = GetDlgItem(state.window, kNewDlgCancel);
  // The order is that of the fields in FullWidthRows; all five have the same type, so a swap would
  // compile and misplace controls.
  const FullWidthRows before{RectOf(state.list), RectOf(state.status), RectOf(start), RectOf(cancel),
                             RectOf(state.summary)};
  const FullWidthRows after =
      StretchedToWidth(client.right, before, RectOf(GetDlgItem(state.window, kNewDlgRemove)));
  PlaceIfMoved(state.list, before.list, after.list);
  PlaceIfMoved(state.status, before.status, after.status);
  PlaceIfMoved(start, before.start, after.start);
  PlaceIfMoved(cancel, before.cancel, after.cancel);
  PlaceIfMoved(state.summary, before.summary, after.summary);
}

void KeepOnItsMonitor(HWND window) {
  RECT frame{};
  GetWindowRect(window, &frame);
  MONITORINFO monitor{};
  // GetMonitorInfoW fails unless the size is filled in, and on failure the window stays where it
  // is.
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) return;
  const RECT& work = monitor.rcWork;
  const LayoutRect kept = OntoWorkArea({frame.left, frame.top, frame.right, frame.bottom},
                                       {work.left, work.top, work.right, work.bottom});
  if (kept.left != frame.left || kept.top != frame.top)
    SetWindowPos(window, nullptr, kept.left, kept.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace qbzip::compress_dialog
