/*
 * Turns the dialogs open during a translation probe into text records and BMP files, then
 * dismisses them. Template dialogs pass through ProbeDialogProc, which wraps the caller's
 * procedure and acts when its timer fires; the program's own classes are picked up by the sweep
 * over the current thread's windows. Both ways repaint first, then record the texts through
 * RecordDialogTexts, then write the picture through CaptureWindowBmp. The capture folder comes
 * from TheProbeState, so texts are still recorded when no pictures are wanted.
 */
#include "desktop/window/probe_captures.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "desktop/jobs/progress_window.h"
#include "desktop/jobs/win32_handles.h"
#include "desktop/window/probe_hooks.h"
#include "desktop/window/probe_records.h"

namespace qbzip {

namespace {

constexpr UINT_PTR kCaptureTimer = 1968;
constexpr int kSettingsPageList = 2201;
// Kept as a property on each dialog, not in a global, so nested dialogs each find their own
// caller's procedure.
constexpr const wchar_t* kCallerProcProperty = L"qbprobe.in";
constexpr const wchar_t* kOwnDialogClasses[] = {L"QBZipPwDlg", L"QBZipTextDlg", L"QBZipSetDlg", L"QBZipExDlg",
                                                L"QBZipNewDlg"};

unsigned dialogCounter = 0;  // never reset: a dialog still open at the next sweep gets a new number
bool screenPixelsForCaptures = false;

std::wstring Decimal(long long value) { return std::to_wstring(value); }

void RedrawNow(HWND window) { RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW); }

// The capacity excludes the terminator, hence the extra element. Longer text is cut, and an empty
// title or a failed call both give an empty string.
std::wstring WindowText(HWND window, int capacity) {
  std::vector<wchar_t> text(static_cast<std::size_t>(capacity) + 1, L'\0');
  const int length = GetWindowTextW(window, text.data(), capacity + 1);
  return std::wstring(text.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = L"";
  GetClassNameW(window, name, 64);
  return name;
}

bool IsCheckLikeButton(LONG style) {
  // The low four bits hold the button's type as one number, not as separate flags: style
  // 0x50010003 reduces to 3, BS_AUTOCHECKBOX.
  switch (style & 0xF) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_RADIOBUTTON:
    case BS_3STATE:
    case BS_AUTO3STATE:
    case BS_AUTORADIOBUTTON:
      return true;
    default:
      return false;
  }
}

// Measures a Static's or Button's text with its own font; 0, 1 or 2.
std::int32_t MeasureControlText(HWND control, const std::wstring& text, const std::wstring& className,
                                const RECT& client) {
  const bool isStatic = lstrcmpiW(className.c_str(), L"Static") == 0;
  const LONG style = GetWindowLongW(control, GWL_STYLE);
  WindowDc dc(control);
  if (!dc) return 0;
  const auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  // A null WM_GETFONT answer means the control was given no font. The font has to be selected
  // before the text is measured, or the extents would be those of another face.
  SelectedObject selected(dc.get(), font != nullptr ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
  const bool wraps = isStatic && (style & (0x1 | 0x2 | 0x8)) == 0;  // left-aligned, word-wrapped Static
  // Starts from the client area because DT_WORDBREAK wraps at the rectangle's width. For wrapped
  // text the height then tells: two 16-pixel lines in a 100 by 16 control measure 32 high. For a
  // single line the width tells.
  RECT measured = client;
  RealDrawTextW(dc.get(), text.c_str(), static_cast<int>(text.size()), &measured,
                DT_CALCRECT | (wraps ? DT_WORDBREAK : DT_SINGLELINE));
  int available = client.right - client.left;
  // Leaves out the space a button does not give its text. In a button 100 pixels wide, a check box
  // with a 15-pixel mark keeps 100 - 21 = 79, a push button 92.
  if (!isStatic) available -= IsCheckLikeButton(style) ? GetSystemMetrics(SM_CXMENUCHECK) + 6 : 8;
  return DrawnTextOverflow(wraps, measured.right - measured.left, measured.bottom - measured.top, available,
                           client.bottom - client.top);
}

void RecordListBoxItems(HWND listBox, int clientWidth) {
  WindowDc dc(listBox);
  if (!dc) return;
  const auto font = reinterpret_cast<HFONT>(SendMessageW(listBox, WM_GETFONT, 0, 0));
  SelectedObject selected(dc.get(), font != nullptr ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
  const LRESULT count = SendMessageW(listBox, LB_GETCOUNT, 0, 0);
  // At most the first 200 items are recorded, which bounds the output of a long list. A failed
  // LB_GETCOUNT is negative and runs no round.
  for (LRESULT i = 0; i < count && i < 200; ++i) {
    const LRESULT length = SendMessageW(listBox, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
    // Also catches LB_ERR, which is -1, before the length is used as a buffer size.
    if (length < 1 || length > 1000) continue;
    // LB_GETTEXT writes a terminator too, so the buffer has one extra character until the resize
    // below trims it.
    std::wstring item(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT got = SendMessageW(listBox, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item.data()));
    if (got < 0) continue;
    item.resize(static_cast<std::size_t>(got));
    RECT measured{};
    RealDrawTextW(dc.get(), item.c_str(), static_cast<int>(item.size()), &measured, DT_CALCRECT | DT_SINGLELINE);
    // Four pixels are allowed for padding: in a client width of 100, text 96 wide fits and 97 is
    // marked 1.
    const std::int32_t overflow = measured.right - measured.left + 4 > clientWidth ? 1 : 0;
    ProbeRecordText(L"dlgctl", item.c_str(), -1, overflow, L"ListBoxItem|w=" + Decimal(clientWidth));
  }
}

// The window's 24-bit bottom-up pixels as PrintWindow draws them; zeroed
// where that fails.
std::vector<std::uint8_t> PrintedPixels(HWND window, int width, int height) {
  // GetDIBits pads each row to a multiple of four bytes, so the buffer is sized by stride: five
  // pixels are 15 bytes but take 16.
  std::vector<std::uint8_t> rows(BmpRowStride(width) * static_cast<std::size_t>(height), 0);
  WindowDc screen(nullptr);
  if (!screen) return rows;
  UniqueMemoryDc memory(CreateCompatibleDC(screen.get()));
  // Made from the screen's context, since a new memory context holds a monochrome bitmap and would
  // give another one.
  UniqueGdiObject bitmap(CreateCompatibleBitmap(screen.get(), width, height));
  if (!memory || !bitmap) return rows;
  {
    // GetDIBits needs a bitmap that is not selected into a device context, so the selection is
    // confined to this block.
    SelectedObject selected(memory.get(), bitmap.get());
    PrintWindow(window, memory.get(), 2 /* PW_RENDERFULLCONTENT */);
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // bottom-up
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  GetDIBits(memory.get(), static_cast<HBITMAP>(bitmap.get()), 0, static_cast<UINT>(height), rows.data(), &info,
            DIB_RGB_COLORS);
  return rows;
}

// The test seam's way: what the screen shows over the window's rectangle,
// the window raised and redrawn first.
std::vector<std::uint8_t> ScreenPixels(HWND window, RECT bounds) {
  const int width = bounds.right - bounds.left;
  const int height = bounds.bottom - bounds.top;
  std::vector<std::uint8_t> rows(BmpRowStride(width) * static_cast<std::size_t>(height), 0);
  // Only what lies on the screen can be read from it.
  const bool offScreen = bounds.left < 0 || bounds.top < 0;
  // Moves both edges by the same amount, so the size the buffer was made for stays right: -200 to
  // 300 becomes 0 to 500.
  if (offScreen) OffsetRect(&bounds, bounds.left < 0 ? -bounds.left : 0, bounds.top < 0 ? -bounds.top : 0);
  SetWindowPos(window, HWND_TOP, bounds.left, bounds.top, 0, 0,
               SWP_NOSIZE | SWP_SHOWWINDOW | (offScreen ? 0 : SWP_NOMOVE));
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
  WindowDc screen(nullptr);
  UniqueMemoryDc memory(CreateCompatibleDC(screen.get()));
  if (!screen || !memory) return rows;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // bottom-up, as the file keeps them
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  // The section's memory has the layout of the returned rows, 24-bit and bottom-up, so it can be
  // copied whole. It belongs to the section, and the copy must be made before that goes.
  UniqueGdiObject section(CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!section || bits == nullptr) return rows;
  {
    SelectedObject selected(memory.get(), section.get());
    BitBlt(memory.get(), 0, 0, width, height, screen.get(), bounds.left, bounds.top, SRCCOPY | CAPTUREBLT);
    // GDI may batch drawing calls; the blit has to be finished before the bits are read directly.
    GdiFlush();
  }
  const auto* begin = static_cast<const std::uint8_t*>(bits);
  std::copy(begin, begin + rows.size(), rows.begin());
  return rows;
}

}  // namespace

void UseScreenPixelsForCaptures(bool use) { screenPixelsForCaptures = use; }

void CaptureWindowBmp(HWND window, const std::wstring& name) {
  const std::wstring& folder = TheProbeState().shotsFolder;
  RECT bounds{};
  if (folder.empty() || window == nullptr || !GetWindowRect(window, &bounds)) return;
  const int width = bounds.right - bounds.left;
  const int height = bounds.bottom - bounds.top;
  if (width <= 0 || height <= 0) return;
  std::vector<std::uint8_t> rows = PrintedPixels(window, width, height);
  if (screenPixelsForCaptures) rows = ScreenPixels(window, bounds);
  const std::vector<std::uint8_t> file = BmpFileBytes(width, height, rows);
  // CREATE_ALWAYS replaces an earlier capture of the same name, so callers that want to keep both
  // must pass different names.
  UniqueHandle output(CreateFileW((folder + L"\\" + name + L".bmp").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!output) return;
  DWORD written = 0;
  WriteFile(output.get(), file.data(), static_cast<DWORD>(file.size()), &written, nullptr);
}

void CaptureDialogShot(HWND window, const std::wstring& name) {
  RedrawNow(window);
  RecordDialogTexts(window);
  CaptureWindowBmp(window, name);
}

void RecordDialogTexts(HWND window) {
  const std::wstring title = WindowText(window, 1023);
  ProbeRecordText(L"dlg", title.c_str(), -1, 0, L"");
  // The enumeration also reaches children of children, which is why MeasureDialogControl checks
  // each control against its direct parent and not against the dialog.
  EnumChildWindows(window, MeasureDialogControl, 0);
}

BOOL CALLBACK MeasureDialogControl(HWND control, LPARAM) {
  if (!IsWindowVisible(control)) return TRUE;
  const std::wstring text = WindowText(control, 1023);
  const std::wstring className = ClassOf(control);
  RECT client{};
  GetClientRect(control, &client);
  std::int32_t overflow = 0;
  // Only these two classes have their text measured; other controls keep 0 here and can still be
  // marked by the placement check.
  if (!text.empty() && (lstrcmpiW(className.c_str(), L"Static") == 0 || lstrcmpiW(className.c_str(), L"Button") == 0)) {
    overflow = MeasureControlText(control, text, className, client);
  }
  const HWND parent = GetParent(control);
  RECT placed{};
  RECT parentClient{};
  if (parent != nullptr && GetWindowRect(control, &placed) && GetClientRect(parent, &parentClient)) {
    // Passing exactly two points makes the call treat them as a rectangle, so left and right stay
    // in order in a mirrored right-to-left parent.
    MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&placed), 2);
    if (ControlLeavesParent(placed.left, placed.right, placed.bottom, parentClient.right, parentClient.bottom)) {
      // Replaces a text result of 1 or 2: each control carries one code, and leaving the parent
      // takes precedence.
      overflow = 3;
    }
  }
  const int clientWidth = client.right - client.left;
  ProbeRecordText(L"dlgctl", text.c_str(), -1, overflow, className + L"|w=" + Decimal(clientWidth));
  if (lstrcmpiW(className.c_str(), L"ListBox") == 0) RecordListBoxItems(control, clientWidth);
  return TRUE;
}

void CALLBACK SweepThreadWindows(HWND, UINT, UINT_PTR, DWORD) {
  EnumThreadWindows(GetCurrentThreadId(), CaptureOpenDialog, 0);
}

BOOL CALLBACK CaptureOpenDialog(HWND window, LPARAM) {
  if (!IsWindowVisible(window) || window == MainWindowHandle()) return TRUE;
  const std::wstring className = ClassOf(window);
  // A progress window is neither captured nor closed; it stays open and is recorded again at every
  // sweep that finds it visible.
  if (className == L"QBZipProgress") {
    RecordDialogTexts(window);
    return TRUE;
  }
  bool own = false;
  for (const wchar_t* ownClass : kOwnDialogClasses) own = own || className == ownClass;
  if (!own) return TRUE;
  wchar_t prefix[16];
  std::swprintf(prefix, 16, L"dlg%02u_", ++dialogCounter);
  if (className == L"QBZipSetDlg") {
    const HWND pages = GetDlgItem(window, kSettingsPageList);
    LRESULT pageCount = pages != nullptr ? SendMessageW(pages, LB_GETCOUNT, 0, 0) : 0;
    // Without a page list, or with an empty or failing one, the dialog is still captured once, as
    // page 0.
    if (pageCount <= 0) pageCount = 1;
    for (LRESULT page = 0; page < pageCount; ++page) {
      if (pages != nullptr) {
        SendMessageW(pages, LB_SETCURSEL, static_cast<WPARAM>(page), 0);
        // LB_SETCURSEL sends no notification by itself, so the dialog is told by hand.
        // SendMessageW returns after the handler has run, before the page is redrawn and recorded.
        SendMessageW(window, WM_COMMAND, MAKEWPARAM(kSettingsPageList, LBN_SELCHANGE), reinterpret_cast<LPARAM>(pages));
      }
      RedrawNow(window);
      RecordDialogTexts(window);
      // The pages share the dialog's number: dlg01_0, dlg01_1 and so on.
      CaptureWindowBmp(window, prefix + Decimal(page));
    }
  } else {
    CaptureDialogShot(window, std::wstring(prefix) + L"0");
  }
  // Posted, not sent, so the dialog does not close in the middle of the thread's window
  // enumeration.
  PostMessageW(window, WM_CLOSE, 0, 0);
  return TRUE;
}

INT_PTR CALLBACK ProbeDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Messages that arrive before WM_INITDIALOG find no property yet and are answered with FALSE,
  // which leaves them to the default handling.
  auto callerProc = reinterpret_cast<DLGPROC>(GetPropW(dialog, kCallerProcProperty));
  if (message == WM_INITDIALOG) {
    callerProc = TakeCallerDialogProc();
    SetPropW(dialog, kCallerProcProperty, reinterpret_cast<HANDLE>(callerProc));
    // The caller fills its dialog first; the timer starts after that, so the capture shows the
    // finished controls.
    const INT_PTR result = callerProc != nullptr ? callerProc(dialog, message, wParam, lParam) : 1;
    SetTimer(dialog, kCaptureTimer, 400, nullptr);
    return result;
  }
  if (message == WM_TIMER && wParam == kCaptureTimer) {
    // The timer would repeat, so it is stopped before the work to give one capture per dialog.
    KillTimer(dialog, kCaptureTimer);
    RedrawNow(dialog);
    RecordDialogTexts(dialog);
    wchar_t title[64] = L"dlg";
    if (GetWindowTextW(dialog, title, 64) <= 0) std::wcscpy(title, L"dlg");
    CaptureWindowBmp(dialog, CleanCaptureTitle(title));
    // The code that opened the dialog gets IDCANCEL, the same answer as from a user who cancels.
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  // A window property must be removed before its window is gone. The procedure was read at the
  // top, so this last message still reaches the caller.
  if (message == WM_NCDESTROY) RemovePropW(dialog, kCallerProcProperty);
  return callerProc != nullptr ? callerProc(dialog, message, wParam, lParam) : FALSE;
}

}  // namespace qbzip
