// The extract dialog's frame: its controls, made in the dialog's font, and
// their places at any size and DPI. The arithmetic is extract_dialog_layout.
#include "desktop/jobs/extract_dialog_state.h"

#include <shellapi.h>

#include <algorithm>
#include <string>
#include <utility>

#include "catalogue/translator.h"
#include "desktop/jobs/extract_dialog_layout.h"

namespace qbzip::extract_dialog {

namespace {

// Size and position are placeholders until LayoutExtractDialog runs. For a child window the menu
// parameter carries the control id; labels that need none pass -1. The control does not own the
// font it is given, so s.font has to outlive its use there.
HWND MakeControl(ExtractDialogState& s, const wchar_t* className, const wchar_t* text, DWORD style, int id,
                 DWORD exStyle = 0) {
  HWND control = CreateWindowExW(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, s.window,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(s.font), FALSE);
  return control;
}

// Measures on one line, without drawing, thanks to DT_CALCRECT. Text beyond 512 characters is not
// counted, and a missing device context gives 0, which the layout raises to its least width.
int TextWidth(HWND control, HFONT font) {
  std::wstring text = WindowText(control);
  if (text.size() > 512) text.resize(512);
  HDC dc = GetDC(control);
  if (dc == nullptr) return 0;
  // A device context from GetDC starts with a default font, so the dialog's font has to be
  // selected for the width to match what the control draws. The old one is put back before the
  // context is released.
  HGDIOBJ old = SelectObject(dc, font);
  RECT box{0, 0, 0, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return box.right - box.left;
}

// The text wrapped at `width` in the dialog's font, as a multi-line check
// box draws it.
int WrappedTextHeight(HWND control, HFONT font, int width) {
  const std::wstring text = WindowText(control);
  // A result of 0 makes the layout fall back to its least height for the box.
  if (text.empty() || width <= 0) return 0;
  HDC dc = GetDC(control);
  if (dc == nullptr) return 0;
  HGDIOBJ old = SelectObject(dc, font);
  RECT box{0, 0, width, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return box.bottom - box.top;
}

}  // namespace

// Tab moves through the controls in the order they are created here, and the layout keeps that
// order by passing SWP_NOZORDER. A new control therefore belongs at its place in the tab order,
// not simply at the end.
void CreateControls(ExtractDialogState& s, std::int32_t totalCount) {
  s.pathLabel = MakeControl(s, L"STATIC", Translate(L"압축 풀 위치"), SS_LEFT, -1);
  s.pathEdit = MakeControl(s, L"EDIT", s.archiveFolder.c_str(),
                           WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | PathFieldAlignment(), kPathEdit);
  KeepPathLeftToRight(s.pathEdit);
  s.folderTree = MakeControl(s, WC_TREEVIEWW, L"",
                             WS_BORDER | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
                                 TVS_EDITLABELS | TVS_SHOWSELALWAYS,
                             kFolderTree);
  // This box and the next one may wrap their text, so the layout asks for their height at a given
  // width. The other check boxes have a single line and are measured by width alone.
  s.rememberBox = MakeControl(s, L"BUTTON", Translate(L"이 폴더와 옵션을 다음에도 쓰기"),
                              BS_AUTOCHECKBOX | BS_MULTILINE | WS_TABSTOP,
                              kRememberBox);
  s.makeFolderBox = MakeControl(s, L"BUTTON", Translate(L"선택된 폴더 하위에 압축파일명으로 폴더 생성"),
                                BS_AUTOCHECKBOX | BS_MULTILINE | WS_TABSTOP, kMakeFolderBox);
  s.newFolderButton = MakeControl(s, L"BUTTON", Translate(L"새 폴더"), BS_PUSHBUTTON | WS_TABSTOP, kNewFolderButton);
  s.optionsLabel = MakeControl(s, L"STATIC", Translate(L"기타 설정"), SS_LEFT, -1);
  s.deleteArchiveBox = MakeControl(s, L"BUTTON", Translate(L"압축풀기 후 압축파일 삭제"), BS_AUTOCHECKBOX | WS_TABSTOP,
                                   kDeleteArchiveBox);
  s.openFolderBox = MakeControl(s, L"BUTTON", Translate(L"압축풀기 후 폴더열기"), BS_AUTOCHECKBOX | WS_TABSTOP,
                                kOpenFolderBox);
  s.entriesLabel = MakeControl(s, L"STATIC", Translate(L"압축 풀 파일"), SS_LEFT, -1);
  const std::wstring allText = totalCount < 1 ? std::wstring(Translate(L"전체"))
                                              : FormatTranslated(L"전체 %ls개", std::to_wstring(totalCount).c_str());
  // WS_GROUP starts the radio group here and selectedRadio, made without it, joins the group. That
  // is what lets checking one clear the other.
  s.allRadio = MakeControl(s, L"BUTTON", allText.c_str(), BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, kAllRadio);
  const std::wstring selectedText = FormatTranslated(L"선택한 %ls개", std::to_wstring(s.selectedCount).c_str());
  s.selectedRadio = MakeControl(s, L"BUTTON", selectedText.c_str(), BS_AUTORADIOBUTTON, kSelectedRadio);
  if (s.selectedCount == 0) EnableWindow(s.selectedRadio, FALSE);
  s.extractButton = MakeControl(s, L"BUTTON", Translate(L"풀기"), BS_DEFPUSHBUTTON | WS_TABSTOP, kExtractButton);
  s.cancelButton = MakeControl(s, L"BUTTON", Translate(L"취소"), BS_PUSHBUTTON | WS_TABSTOP, kCancelButton);

  SHFILEINFOW icon{};
  // With SHGFI_SYSICONINDEX the call returns the system's own image list, which must not be
  // destroyed here. SHGFI_USEFILEATTRIBUTES makes the shell go by the given attributes without
  // looking at the disk, so it works without a C: drive.
  const auto images = reinterpret_cast<HIMAGELIST>(SHGetFileInfoW(
      L"C:\\", FILE_ATTRIBUTE_DIRECTORY, &icon, sizeof icon, SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES));
  if (images != nullptr) TreeView_SetImageList(s.folderTree, images, TVSIL_NORMAL);
  FillDrives(s.folderTree);
}

void LayoutExtractDialog(ExtractDialogState& s) {
  // Nothing is placed until ready is set. The check below skips an empty client area, as a
  // minimized window has, and leaves the last layout in place.
  if (!s.ready) return;
  RECT client;
  GetClientRect(s.window, &client);
  if (client.right <= 0 || client.bottom <= 0) return;
  ExtractDialogTexts texts;
  // The widths are measured on each layout rather than stored, so they follow the font that
  // OnDpiChanged swaps in.
  texts.pathLabel = TextWidth(s.pathLabel, s.font);
  texts.entriesLabel = TextWidth(s.entriesLabel, s.font);
  texts.allRadio = TextWidth(s.allRadio, s.font);
  texts.selectedRadio = TextWidth(s.selectedRadio, s.font);
  texts.optionsLabel = TextWidth(s.optionsLabel, s.font);
  texts.deleteBox = TextWidth(s.deleteArchiveBox, s.font);
  texts.openBox = TextWidth(s.openFolderBox, s.font);
  texts.newFolderButton = TextWidth(s.newFolderButton, s.font);
  texts.extractButton = TextWidth(s.extractButton, s.font);
  texts.cancelButton = TextWidth(s.cancelButton, s.font);
  // A wrapped height depends on a width that is known only inside PlanExtractDialog, so it gets a
  // function to call and not a number. The lambdas hold s by reference, which is fine because they
  // are used just during that call.
  const auto heightOf = [&s](HWND box) {
    return [&s, box](std::int32_t width) { return WrappedTextHeight(box, s.font, width); };
  };
  const ExtractDialogBoxes boxes =
      PlanExtractDialog(client.right, client.bottom, s.dpi, GetSystemMetrics(SM_CXMENUCHECK), texts,
                        heightOf(s.rememberBox), heightOf(s.makeFolderBox));
  // The pairs refer to the rectangles in boxes without copying them, so boxes has to live until
  // the loop is done. A control missing from this table would keep its 10 by 10 size at the
  // corner.
  const std::pair<HWND, const LayoutRect&> placed[] = {
      {s.pathLabel, boxes.pathLabel},           {s.pathEdit, boxes.pathEdit},
      {s.folderTree, boxes.folderTree},         {s.rememberBox, boxes.rememberBox},
      {s.makeFolderBox, boxes.makeFolderBox},   {s.newFolderButton, boxes.newFolderButton},
      {s.optionsLabel, boxes.optionsLabel},     {s.deleteArchiveBox, boxes.deleteArchiveBox},
      {s.openFolderBox, boxes.openFolderBox},   {s.entriesLabel, boxes.entriesLabel},
      {s.allRadio, boxes.allRadio},             {s.selectedRadio, boxes.selectedRadio},
      {s.extractButton, boxes.extractButton},   {s.cancelButton, boxes.cancelButton},
  };
  for (const auto& [control, rect] : placed) {
    SetWindowPos(control, nullptr, rect.left, rect.top, rect.Width(), rect.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void OnDpiChanged(ExtractDialogState& s, WPARAM wParam, LPARAM lParam) {
  // The high word of wParam is the new DPI. It is stored first, since the new font and the layout
  // at the end are both computed from it.
  s.dpi = HIWORD(wParam);
  HFONT font = CreateUiFont(14, s.dpi);
  const HWND controls[] = {s.pathLabel,        s.pathEdit,         s.folderTree,    s.rememberBox,
                           s.makeFolderBox,    s.newFolderButton,  s.optionsLabel,  s.deleteArchiveBox,
                           s.openFolderBox,    s.entriesLabel,     s.allRadio,      s.selectedRadio,
                           s.extractButton,    s.cancelButton};
  // The controls get the new font before the old one is deleted, so none of them is left drawing
  // with a dead handle. A control added to the dialog has to be added to this list too.
  for (HWND control : controls) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  if (s.font != nullptr) DeleteObject(s.font);
  s.font = font;
  const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
  if (suggested != nullptr) {
    // Windows suggests a rectangle that keeps the window at the same apparent size on the new
    // monitor.
    SetWindowPos(s.window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                 suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // Called directly, so that the controls are placed for the new DPI and font even if the window's
  // size did not change.
  LayoutExtractDialog(s);
}

}  // namespace qbzip::extract_dialog
