#include "desktop/jobs/compress_dialog.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "catalogue/translator.h"
#include "desktop/jobs/archive_naming.h"
#include "desktop/jobs/archive_operations.h"
#include "desktop/jobs/compress_dialog_rules.h"
#include "desktop/jobs/compress_formats.h"
#include "desktop/jobs/dialog_frame.h"
#include "desktop/jobs/disk_access.h"
#include "desktop/jobs/message_box.h"
#include "desktop/jobs/option_tables.h"
#include "desktop/jobs/prompts.h"
#include "desktop/jobs/settings_store.h"
#include "desktop/jobs/split_pieces.h"
#include "desktop/jobs/win32_handles.h"

namespace qbzip {

namespace {

constexpr int kLevelOfNormal = 6;

struct CompressDialogState {
  bool createNew = true;
  std::wstring appendTarget;
  std::wstring appendPassword;
  std::wstring appendPrefix;
  std::vector<CompressItem> items;
  bool confirmed = false;
  CompressRequest request;
  const CompressPickers* pickers = nullptr;

  HWND window = nullptr;
  HWND list = nullptr;
  HWND summary = nullptr;
  HWND name = nullptr;
  HWND format = nullptr;
  HWND split = nullptr;
  HWND splitCustom = nullptr;
  HWND level = nullptr;
  HWND encryption = nullptr;
  HWND password = nullptr;
  HWND confirm = nullptr;
  HWND testAfter = nullptr;
  HWND deleteAfter = nullptr;
  HWND onePerItem = nullptr;
  HWND status = nullptr;
  HWND browseName = nullptr;
  std::vector<HWND> leftLabels;    // the labels before the boxes at x 110
  std::vector<HWND> middleLabels;  // those before the boxes at x 364
  UniqueGdiObject font;
  int levelOffset = 0;  // the first LevelChoices row the level list was filled from
  std::vector<int> columnLeast;  // each list column's width at least (its heading fits)
  DialogFocus focus;
  ~CompressDialogState() { WipePromptText(appendPassword); }
};

std::wstring WindowText(HWND control) {
  if (control == nullptr) return {};
  const int length = GetWindowTextLengthW(control);
  std::wstring text(static_cast<std::size_t>(std::max(length, 0)) + 1, L'\0');
  const int got = GetWindowTextW(control, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<std::size_t>(std::max(got, 0)));
  return text;
}

int Selection(HWND combo) {
  if (combo == nullptr) return -1;
  return static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
}

bool IsChecked(HWND box) { return box != nullptr && SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// The code of the selected format; "zip" when nothing is selected (always so
// in the adding mode, whose format list is an empty placeholder).
std::wstring SelectedFormat(const CompressDialogState& state) {
  const int row = Selection(state.format);
  if (row < 0 || static_cast<std::size_t>(row) >= FormatChoices.size()) return L"zip";
  return FormatChoices[static_cast<std::size_t>(row)].code;
}

int LevelOffsetFor(const std::wstring& format) { return format == L"zip" ? 0 : 1; }

// The level at a row of the level list filled from `offset`; -1 past the end.
std::int32_t LevelAtRow(int offset, int row) {
  if (row < 0) return -1;
  const std::size_t at = static_cast<std::size_t>(offset + row);
  return at < LevelChoices.size() ? LevelChoices[at].level : -1;
}

HWND AddControl(CompressDialogState& state, const wchar_t* className, const std::wstring& text, DWORD style,
                int x, int y, int width, int height, int id, DWORD exStyle = 0) {
  HWND control = CreateWindowExW(exStyle, className, text.c_str(), WS_CHILD | WS_VISIBLE | style, x, y, width,
                                 height, state.window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 GetModuleHandleW(nullptr), nullptr);
  if (control != nullptr) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(state.font.get()), FALSE);
  return control;
}

HWND AddPlaceholder(CompressDialogState& state, const wchar_t* className, DWORD style, int id) {
  return CreateWindowExW(0, className, L"", WS_CHILD | WS_DISABLED | style, 110, 258, 1, 1, state.window,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

HWND AddLabel(CompressDialogState& state, const wchar_t* translated, int x, int y, int width, int id = -1,
              DWORD align = SS_LEFT) {
  return AddControl(state, L"STATIC", WithAccessKey(translated), align, x, y, width, 18, id);
}

HWND AddButton(CompressDialogState& state, const wchar_t* translated, int x, int y, int width, int height, int id,
               DWORD style = BS_PUSHBUTTON) {
  return AddControl(state, L"BUTTON", WithAccessKey(translated), style, x, y, width, height, id);
}

HWND AddDropDown(CompressDialogState& state, int x, int y, int width, int height, int id) {
  return AddControl(state, L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_VSCROLL, x, y, width, height, id);
}

void AddComboRow(HWND combo, const wchar_t* label) {
  SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label));
}

void AddItems(CompressDialogState& state, const std::vector<std::wstring>& paths) {
  for (const std::wstring& path : paths) {
    const bool known = std::any_of(state.items.begin(), state.items.end(),
                                   [&path](const CompressItem& item) { return item.path == path; });
    if (known || path.empty()) continue;
    CompressItem item;
    item.path = path;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
      item.isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      if (!item.isFolder)
        item.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) |
                                              data.nFileSizeLow);
    }
    state.items.push_back(std::move(item));
  }
}

// The system's small icon for a folder or a file of that name, found by name
// and attributes alone (the disk is not touched); -1 when there is none.
int SmallIconIndex(const CompressItem& item) {
  SHFILEINFOW info{};
  const DWORD attributes = item.isFolder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  const DWORD_PTR found = SHGetFileInfoW(item.path.c_str(), attributes, &info, sizeof info,
                                         SHGFI_USEFILEATTRIBUTES | SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
  return found != 0 ? info.iIcon : -1;
}

void SetCell(HWND list, int row, int column, const std::wstring& text) {
  LVITEMW cell{};
  cell.iSubItem = column;
  cell.pszText = const_cast<wchar_t*>(text.c_str());
  SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell));
}

// The columns share the list's width: a name that would be cut gets the
// room first, then a size, and the path column what is left. Room for the vertical
// scroll bar is kept while there is none, so that rows added later bring no
// horizontal one.
void FitColumns(CompressDialogState& state) {
  HWND list = state.list;
  RECT client{};
  GetClientRect(list, &client);
  int available = client.right;
  if ((GetWindowLongPtrW(list, GWL_STYLE) & WS_VSCROLL) == 0) available -= GetSystemMetrics(SM_CXVSCROLL);
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  std::vector<ColumnNeed> needs;
  for (std::size_t k = 0; k < state.columnLeast.size(); ++k) {
    const int column = static_cast<int>(k);
    SendMessageW(list, LVM_SETCOLUMNWIDTH, column, MAKELPARAM(LVSCW_AUTOSIZE, 0));
    const int wanted = static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, column, 0));
    needs.push_back({state.columnLeast[k], wanted});
  }
  const std::vector<std::int32_t> widths = ShareColumnWidths(available, needs);
  for (std::size_t k = 0; k < widths.size(); ++k)
    SendMessageW(list, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(k), MAKELPARAM(widths[k], 0));
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
}

void RefreshItems(CompressDialogState& state) {
  SendMessageW(state.list, LVM_DELETEALLITEMS, 0, 0);
  int row = 0;
  for (const CompressItem& item : state.items) {
    const std::wstring name = DisplayNameOf(item.path);
    LVITEMW entry{};
    entry.mask = LVIF_TEXT;
    entry.iItem = row;
    entry.pszText = const_cast<wchar_t*>(name.c_str());
    const int icon = SmallIconIndex(item);
    if (icon >= 0) {
      entry.mask |= LVIF_IMAGE;
      entry.iImage = icon;
    }
    const int at = static_cast<int>(SendMessageW(state.list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&entry)));
    if (at < 0) continue;
    SetCell(state.list, at, 1, item.isFolder ? std::wstring(Translate(L"<폴더>")) : FormatSize(item.size));
    SetCell(state.list, at, 2, item.path);
    ++row;
  }
  FitColumns(state);
  SetWindowTextW(state.summary, CompressItemsSummary(state.items).c_str());
}

void FillLevels(CompressDialogState& state) {
  const std::wstring format = SelectedFormat(state);
  const int offset = LevelOffsetFor(format);
  std::int32_t previous = LevelAtRow(state.levelOffset, Selection(state.level));
  if (previous < 0) previous = kLevelOfNormal;
  SendMessageW(state.level, CB_RESETCONTENT, 0, 0);
  int previousRow = -1;
  int normalRow = 0;
  for (std::size_t at = static_cast<std::size_t>(offset); at < LevelChoices.size(); ++at) {
    const int row = static_cast<int>(at) - offset;
    AddComboRow(state.level, LevelChoices[at].label);
    if (LevelChoices[at].level == previous) previousRow = row;
    if (LevelChoices[at].level == kLevelOfNormal) normalRow = row;
  }
  state.levelOffset = offset;
  SendMessageW(state.level, CB_SETCURSEL, static_cast<WPARAM>(previousRow >= 0 ? previousRow : normalRow), 0);
  EnableWindow(state.level, format != L"tar");
}

void SelectLevel(CompressDialogState& state, std::int32_t level) {
  for (int row = 0; LevelAtRow(state.levelOffset, row) >= 0; ++row)
    if (LevelAtRow(state.levelOffset, row) == level) SendMessageW(state.level, CB_SETCURSEL, row, 0);
}

void UpdateEncryptionChoice(CompressDialogState& state) {
  EnableWindow(state.encryption, state.createNew && SelectedFormat(state) == L"zip");
}

// The piece size the split list gives: 0 for none, -1 for a refused custom size.
std::int64_t SplitBytes(const CompressDialogState& state) {
  const int row = Selection(state.split);
  if (row < 0) return 0;
  if (static_cast<std::size_t>(row) < SplitChoices.size())
    return static_cast<std::int64_t>(SplitChoices[static_cast<std::size_t>(row)].bytes);
  return CustomSplitBytes(WindowText(state.splitCustom));
}

void ShowRefusal(CompressDialogState& state, const std::wstring& text) { SetWindowTextW(state.status, text.c_str()); }

void Confirm(CompressDialogState& state) {
  CompressRequest request;
  request.createNew = state.createNew;
  for (const CompressItem& item : state.items) request.inputs.push_back(item.path);
  request.password = WindowText(state.password);
  request.passwordConfirm = WindowText(state.confirm);
  request.format = SelectedFormat(state);
  if (request.format == L"tar") {
    request.level = -1;
  } else {
    const std::int32_t level = LevelAtRow(LevelOffsetFor(request.format), Selection(state.level));
    request.level = level >= 0 ? level : kLevelOfNormal;
  }
  if (request.format == L"zip" && !request.password.empty()) {
    const int row = Selection(state.encryption);
    const std::size_t at = row >= 0 && static_cast<std::size_t>(row) < EncryptionChoices.size() ? row : 0;
    request.zipEncryption = EncryptionChoices[at].code;
  }
  request.splitBytes = SplitBytes(state);
  if (request.splitBytes < 0) {
    ShowRefusal(state, Translate(L"분할 크기를 1MB 이상으로 적어 주십시오."));
    return;
  }
  request.outputPath = state.createNew ? WindowText(state.name) : std::wstring();
  request.onePerItem = IsChecked(state.onePerItem);
  request.testAfter = IsChecked(state.testAfter);
  request.deleteOriginals = IsChecked(state.deleteAfter);
  request.appendTarget = state.appendTarget;
  request.appendPassword = state.appendPassword;
  request.appendPrefix = state.appendPrefix;
  const CompressPlan plan = BuildCompressJob(request, {SystemPathExists, SystemIsFolder, SystemAnySplitPieceExists});
  if (!plan.ok) {
    ShowRefusal(state, plan.error);
    return;
  }
  if (plan.encryptsEveryEntry &&
      ShowMessageBox(state.window,
                     Translate(L"암호를 넣으면 새 파일뿐 아니라 이 압축 파일에 이미 들어 있는 모든 항목도 이 암호로 "
                               L"암호화됩니다.\n\n계속할까요?"),
                     Translate(L"Quorbit Zip — 파일 추가"), MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2) != IDOK)
    return;
  state.request = std::move(request);
  state.confirmed = true;
  DestroyWindow(state.window);
}

void RemoveSelectedItems(CompressDialogState& state) {
  std::vector<CompressItem> kept;
  for (std::size_t row = 0; row < state.items.size(); ++row) {
    const UINT selected = static_cast<UINT>(
        SendMessageW(state.list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED));
    if ((selected & LVIS_SELECTED) == 0) kept.push_back(state.items[row]);
  }
  state.items = std::move(kept);
  RefreshItems(state);
}

void OnCommand(CompressDialogState& state, int id, int notification) {
  switch (id) {
    case kNewDlgAddFiles: {
      const std::vector<std::wstring> files = state.pickers->openFiles(state.window);
      AddItems(state, files);
      RefreshItems(state);
      break;
    }
    case kNewDlgAddFolder: {
      const FolderPick pick = state.pickers->browseFolder(state.window);
      if (!pick.chosen) break;
      if (!pick.readable) {
        ShowMessageBox(state.window,
                       Translate(L"그 폴더의 경로를 읽지 못했습니다.\n(경로가 너무 길거나 실제 폴더가 아닙니다)"),
                       L"Quorbit Zip", MB_OK | MB_ICONWARNING);
        break;
      }
      AddItems(state, {pick.path});
      RefreshItems(state);
      break;
    }
    case kNewDlgRemove:
      RemoveSelectedItems(state);
      break;
    case kNewDlgBrowseName: {
      const std::optional<std::wstring> chosen = state.pickers->saveFile(state.window, WindowText(state.name));
      if (chosen) SetWindowTextW(state.name, chosen->c_str());
      break;
    }
    case kNewDlgStart:
      Confirm(state);
      break;
    case kNewDlgCancel:
      DestroyWindow(state.window);
      break;
    case kNewDlgFormat:
      if (notification != CBN_SELCHANGE || !state.createNew) break;
      SetWindowTextW(state.name, ReplaceArchiveExtension(WindowText(state.name), SelectedFormat(state)).c_str());
      FillLevels(state);
      UpdateEncryptionChoice(state);
      break;
    case kNewDlgSplit:
      if (notification != CBN_SELCHANGE) break;
      EnableWindow(state.splitCustom, static_cast<std::size_t>(Selection(state.split)) == SplitChoices.size());
      break;
    default:
      break;  // Enter and Esc arrive as 1 and 2, which no control has
  }
}

void CreateControls(CompressDialogState& state) {
  const bool createNew = state.createNew;
  const int y = createNew ? 322 : 286;
  AddLabel(state, Translate(L"담을 파일/폴더"), 16, 12, 200);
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
  for (int k = 0; k < 3; ++k) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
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
    state.leftLabels.push_back(AddLabel(state, Translate(L"파일 이름"), 16, 262, 90));
    state.name = AddControl(state, L"EDIT", L"", WS_BORDER | ES_AUTOHSCROLL | PathFieldAlignment(), 110, 258, 430, 24,
                            kNewDlgName);
    KeepPathLeftToRight(state.name);
    state.browseName = AddControl(state, L"BUTTON", L"…", BS_PUSHBUTTON, 546, 258, 30, 24, kNewDlgBrowseName);
    state.leftLabels.push_back(AddLabel(state, Translate(L"압축 형식"), 16, 294, 90));
    state.format = AddDropDown(state, 110, 290, 150, 200, kNewDlgFormat);
    for (const auto& choice : FormatChoices) AddComboRow(state.format, choice.label);
    SendMessageW(state.format, CB_SETCURSEL, 0, 0);
    state.middleLabels.push_back(AddLabel(state, Translate(L"분할 압축"), 280, 294, 80));
    state.split = AddDropDown(state, 364, 290, 150, 240, kNewDlgSplit);
    for (const auto& choice : SplitChoices) AddComboRow(state.split, choice.label);
    AddComboRow(state.split, Translate(L"직접 입력(MB)"));
    SendMessageW(state.split, CB_SETCURSEL, 0, 0);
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
  state.level = AddDropDown(state, 110, y, 150, 200, kNewDlgLevel);
  state.middleLabels.push_back(AddLabel(state, Translate(L"암호화 방식"), 280, y + 4, 80));
  state.encryption = AddDropDown(state, 364, y, 176, 200, kNewDlgEncryption);
  for (const auto& choice : EncryptionChoices) AddComboRow(state.encryption, choice.label);
  SendMessageW(state.encryption, CB_SETCURSEL, 0, 0);
  // The label's access key moves the focus to the control created next.
  state.leftLabels.push_back(AddLabel(state, Translate(L"암호 설정(P)"), 16, y + 36, 90));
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
  AddButton(state, createNew ? Translate(L"압축 시작") : Translate(L"추가 시작"), 520, y + 122, 88, 28, kNewDlgStart,
            BS_DEFPUSHBUTTON);
}


void MoveControl(HWND control, int dx, int dWidth) {
  const RECT rect = ChildRectInParent(control);
  MoveWindow(control, rect.left + dx, rect.top, rect.right - rect.left + dWidth, rect.bottom - rect.top, FALSE);
}

// Widens `control` by `grow` and moves what lies right of it in its row.
void WidenInRow(HWND dialog, HWND control, int grow) {
  if (grow <= 0 || control == nullptr) return;
  const RECT widened = ChildRectInParent(control);
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    const RECT rect = ChildRectInParent(child);
    // Rows are 32 pixels apart and labels sit 4 lower than their boxes; a
    // drop-down list's rectangle may include its list, so only tops count.
    const bool sameRow = std::abs(rect.top - widened.top) <= 8;
    if (child == control) MoveControl(child, 0, grow);
    else if (sameRow && rect.left >= widened.right - 2) MoveControl(child, grow, 0);
  }
}

// What a column of labels or drop-down lists needs beyond its width: the
// widest label text, or the widest row with the list's button.
int ColumnGrowth(const std::vector<HWND>& controls, HFONT font, bool dropDowns) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ previous = SelectObject(dc, font);
  int growth = 0;
  for (HWND control : controls) {
    std::vector<std::wstring> texts;
    if (dropDowns) {
      const int rows = static_cast<int>(SendMessageW(control, CB_GETCOUNT, 0, 0));
      for (int row = 0; row < rows; ++row) {
        std::wstring text(static_cast<std::size_t>(SendMessageW(control, CB_GETLBTEXTLEN, row, 0)) + 1, L'\0');
        SendMessageW(control, CB_GETLBTEXT, row, reinterpret_cast<LPARAM>(text.data()));
        texts.push_back(text.c_str());
      }
    } else {
      texts.push_back(WindowText(control));
    }
    const RECT rect = ChildRectInParent(control);
    const int extra = dropDowns ? GetSystemMetrics(SM_CXVSCROLL) + 10 : 2;
    for (const std::wstring& text : texts) {
      RECT measured{0, 0, 0, 0};
      DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measured, DT_CALCRECT | DT_SINGLELINE);
      growth = std::max(growth, static_cast<int>(measured.right) + extra - static_cast<int>(rect.right - rect.left));
    }
  }
  SelectObject(dc, previous);
  ReleaseDC(nullptr, dc);
  return growth;
}

// Translations longer than the Korean texts widen the label columns and the
// columns of drop-down lists as wholes, so that what stands below each other
// stays aligned; AutoLayoutDialog then fits the rest (the check boxes) and
// grows the window.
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
  const int labels = ColumnGrowth(state.leftLabels, font, false);
  widenColumn(state.leftLabels, labels);
  widenColumn(leftLists, ColumnGrowth(leftLists, font, true));
  widenColumn(state.middleLabels, ColumnGrowth(state.middleLabels, font, false));
  widenColumn(rightLists, ColumnGrowth(rightLists, font, true));
  // The name box reaches as far as the rows below it.
  if (state.createNew && state.browseName != nullptr) {
    const int beyondLabels = widened - std::max(labels, 0);  // the lists' and middle labels' growth
    MoveControl(state.name, 0, beyondLabels);
    MoveControl(state.browseName, beyondLabels, 0);
  }
}

// After the window has grown to its texts: the list and the status line
// span it, Cancel and Start end at its right margin, and the size summary
// (filled only now, so that the layout does not push the column of its
// right edge) takes the rest of its row.
void StretchFullWidthControls(CompressDialogState& state) {
  RECT client{};
  GetClientRect(state.window, &client);
  const int right = client.right - 16;
  for (HWND control : {state.list, state.status}) {
    const RECT rect = ChildRectInParent(control);
    if (right > rect.right) MoveControl(control, 0, right - rect.right);
  }
  const HWND start = GetDlgItem(state.window, kNewDlgStart);
  const HWND cancel = GetDlgItem(state.window, kNewDlgCancel);
  const RECT startRect = ChildRectInParent(start);
  const int shift = right - static_cast<int>(startRect.right);
  MoveControl(start, shift, 0);
  MoveControl(cancel, shift, 0);
  const RECT remove = ChildRectInParent(GetDlgItem(state.window, kNewDlgRemove));
  const RECT summary = ChildRectInParent(state.summary);
  const int left = std::max(static_cast<int>(remove.right) + 12, 16);
  if (right > left)
    MoveWindow(state.summary, left, summary.top, right - left, summary.bottom - summary.top, FALSE);
}

// The defaults of a new archive from the settings store.
void ApplyStoredDefaults(CompressDialogState& state) {
  const std::wstring format = ReadSettingString(L"setDefFmt", L"zip");
  for (std::size_t row = 0; row < FormatChoices.size(); ++row)
    if (format == FormatChoices[row].code) SendMessageW(state.format, CB_SETCURSEL, row, 0);
  if (ReadSettingDword(L"setDefTest", 0) != 0) SendMessageW(state.testAfter, BM_SETCHECK, BST_CHECKED, 0);
  const std::wstring encryption = ReadSettingString(L"setDefEnc", L"aes256");
  for (std::size_t row = 0; row < EncryptionChoices.size(); ++row)
    if (encryption == EncryptionChoices[row].code) SendMessageW(state.encryption, CB_SETCURSEL, row, 0);
  const std::int64_t split = StoredSplitBytes(ReadSettingString(L"setDefSplit", L"0"));
  for (std::size_t row = 0; split > 0 && row < SplitChoices.size(); ++row)
    if (static_cast<std::int64_t>(SplitChoices[row].bytes) == split) SendMessageW(state.split, CB_SETCURSEL, row, 0);
}

// Takes the thread's messages until the dialog is gone. A quit message that
// is not the dialog's own (posted by its WM_DESTROY) ends the dialog
// unconfirmed and is passed on to the program's loop.
void RunDialogLoop(CompressDialogState& state) {
  MSG message{};
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    if (IsDialogMessageW(state.window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (IsWindow(state.window)) {
    state.confirmed = false;
    DestroyWindow(state.window);
    MSG ownQuit{};
    PeekMessageW(&ownQuit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    PostQuitMessage(static_cast<int>(message.wParam));
  }
}

// Growing to its translations keeps the dialog centred where it was, which
// can push an edge off the screen: move it back onto its monitor's work area.
void KeepOnItsMonitor(HWND window) {
  RECT frame{};
  GetWindowRect(window, &frame);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) return;
  const RECT& work = monitor.rcWork;
  LONG x = frame.left;
  LONG y = frame.top;
  if (frame.right > work.right) x -= frame.right - work.right;
  if (frame.bottom > work.bottom) y -= frame.bottom - work.bottom;
  x = std::max(x, work.left);
  y = std::max(y, work.top);
  if (x != frame.left || y != frame.top) SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The open and save dialogs: no filter, no default extension, the result in `buffer`.
OPENFILENAMEW FileDialogInto(HWND owner, std::vector<wchar_t>& buffer, DWORD flags) {
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFile = buffer.data();
  dialog.nMaxFile = static_cast<DWORD>(buffer.size());
  dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | flags;
  return dialog;
}

std::vector<std::wstring> PickFilesWithSystemDialog(HWND owner) {
  std::vector<wchar_t> buffer(65536, L'\0');
  OPENFILENAMEW dialog = FileDialogInto(owner, buffer, OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST);
  if (!GetOpenFileNameW(&dialog)) return {};
  // One file: its path. Several: the folder, then each name, zero-separated.
  std::vector<std::wstring> parts;
  for (const wchar_t* at = buffer.data(); *at != L'\0'; at += std::wcslen(at) + 1) parts.emplace_back(at);
  if (parts.size() <= 1) return parts;
  std::vector<std::wstring> paths;
  for (std::size_t k = 1; k < parts.size(); ++k) paths.push_back(parts[0] + L"\\" + parts[k]);
  return paths;
}

FolderPick PickFolderWithSystemDialog(HWND owner) {
  BROWSEINFOW browse{};
  browse.hwndOwner = owner;
  browse.lpszTitle = Translate(L"담을 폴더를 고르세요 (안의 내용이 통째로 들어갑니다)");
  browse.ulFlags = BIF_NEWDIALOGSTYLE | BIF_RETURNONLYFSDIRS;
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  FolderPick pick;
  if (PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse)) {
    pick.chosen = true;
    std::vector<wchar_t> path(32768, L'\0');
    pick.readable = SHGetPathFromIDListEx(chosen, path.data(), static_cast<DWORD>(path.size()), GPFIDL_DEFAULT);
    if (pick.readable) pick.path = path.data();
    CoTaskMemFree(chosen);
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return pick;
}

std::optional<std::wstring> PickSaveNameWithSystemDialog(HWND owner, const std::wstring& initial) {
  std::vector<wchar_t> buffer(4096, L'\0');
  const std::size_t copied = std::min(initial.size(), buffer.size() - 1);
  std::copy_n(initial.begin(), copied, buffer.begin());
  OPENFILENAMEW dialog = FileDialogInto(owner, buffer, OFN_OVERWRITEPROMPT | OFN_NOREADONLYRETURN);
  if (!GetSaveFileNameW(&dialog)) return std::nullopt;
  return std::wstring(buffer.data());
}

}  // namespace

CompressPickers SystemCompressPickers() {
  return {PickFilesWithSystemDialog, PickFolderWithSystemDialog, PickSaveNameWithSystemDialog};
}

LRESULT CALLBACK CompressDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* state = reinterpret_cast<CompressDialogState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_CREATE:
      return KeepCreateParam(window, lParam);
    case WM_COMMAND:
      if (state != nullptr && state->window != nullptr) OnCommand(*state, LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_ACTIVATE:
      if (state != nullptr && state->focus.OnActivate(window, wParam)) return 0;
      break;
    case WM_CTLCOLORSTATIC: {
      // Labels and check boxes on the window's own colour; edits keep the
      // look that shows them disabled or read-only.
      wchar_t className[16] = {};
      GetClassNameW(reinterpret_cast<HWND>(lParam), className, 16);
      if (lstrcmpiW(className, L"Edit") == 0) break;
      return StaticOnWindowColour(wParam);
    }
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      // The children still exist: their passwords go before their buffers do.
      if (state != nullptr) {
        BlankSecretEdit(state->password);
        BlankSecretEdit(state->confirm);
      }
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

std::optional<CompressRequest> AskCompressRequest(const std::vector<std::wstring>& paths, bool createNew,
                                                  const std::wstring& appendTarget,
                                                  const std::wstring& appendPassword, HWND owner,
                                                  const std::wstring& appendPrefix, const CompressPickers& pickers) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  CompressDialogState state;
  state.createNew = createNew;
  state.appendTarget = appendTarget;
  state.appendPassword = appendPassword;
  state.appendPrefix = appendPrefix;
  state.pickers = &pickers;
  AddItems(state, paths);

  RegisterJobWindowClass(kCompressDialogClass, CompressDialogProc);
  const wchar_t* title = createNew ? Translate(L"Quorbit Zip — 새로 압축") : Translate(L"Quorbit Zip — 파일 추가");
  // Owned exactly by the caller's window; never always on top.
  const DWORD exStyle = JobWindowExStyle(owner) & ~static_cast<DWORD>(WS_EX_TOPMOST);
  HWND window = CreateWindowExW(exStyle, kCompressDialogClass, title, WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT,
                                CW_USEDEFAULT, 640, 560, owner, nullptr, GetModuleHandleW(nullptr), &state);
  if (window == nullptr) return std::nullopt;
  state.font.reset(CreateUiFont(14, 96));
  state.window = window;
  CreateControls(state);
  if (createNew) ApplyStoredDefaults(state);
  FillLevels(state);
  if (createNew) SelectLevel(state, static_cast<std::int32_t>(ReadSettingDword(L"setDefLevel", kLevelOfNormal)));
  UpdateEncryptionChoice(state);
  if (createNew && !state.items.empty()) {
    std::vector<std::wstring> itemPaths;
    for (const CompressItem& item : state.items) itemPaths.push_back(item.path);
    SetWindowTextW(state.name, ReplaceArchiveExtension(CompressOutputPath(itemPaths), SelectedFormat(state)).c_str());
  }
  const int y = createNew ? 322 : 286;
  RECT frame{};
  GetWindowRect(window, &frame);
  SetWindowPos(window, nullptr, frame.left, frame.top, 640, (y + 122) + 78 + GetSystemMetrics(SM_CYCAPTION),
               SWP_NOZORDER | SWP_NOACTIVATE);
  AlignLabelColumns(state);
  // The margin the list and the buttons keep (StretchFullWidthControls), so
  // that a row the texts widened ends where they end.
  AutoLayoutDialog(window, 16);
  StretchFullWidthControls(state);
  RefreshItems(state);
  KeepOnItsMonitor(window);
  ShowWindow(window, SW_SHOW);
  // The first input, never a button: Enter must not start a run (one that
  // may delete the originals). Adding has no name to type: its list, with
  // its first row marked as the one the keys move from.
  if (!createNew && !state.items.empty()) ListView_SetItemState(state.list, 0, LVIS_FOCUSED, LVIS_FOCUSED);
  state.focus.Start(createNew ? state.name : state.list);
  RunDialogLoop(state);
  if (!state.confirmed) return std::nullopt;
  return std::move(state.request);
}

CompressOutcome ShowCompressDialog(const std::vector<std::wstring>& paths, bool createNew,
                                   const std::wstring& appendTarget, const std::wstring& appendPassword,
                                   HWND owner, const std::wstring& appendPrefix) {
  const std::optional<CompressRequest> request = AskCompressRequest(
      paths, createNew, appendTarget, appendPassword, owner, appendPrefix, SystemCompressPickers());
  if (!request) return {};
  return RunCompressJob(*request, owner);
}

std::int32_t NewArchiveFromPaths(const std::vector<std::wstring>& paths, bool createNew,
                                 const std::wstring& appendTarget, const std::wstring& appendPassword) {
  return ShowCompressDialog(paths, createNew, appendTarget, appendPassword, nullptr, L"").exitCode;
}

}  // namespace qbzip
