/*
 * Swaps addresses in the running program's import table, so that a call lands in a Hook function,
 * which records what it was given and then either calls on through the pointers in real or makes
 * up the answer itself. InstallTextHooks drives this: Patch and PatchImport save each first real
 * address before writing the hook over it. Settings and results shared between the parts live in
 * the one ProbeState. The child rule must be set with SetProbeChildRule before a process start can
 * pass, because an empty rule refuses every one. ProbeWriteJson comes last and turns the collected
 * records into the output file.
 */
#include "desktop/window/probe_hooks.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>
#include <string>

#include "desktop/jobs/win32_handles.h"
#include "desktop/window/probe_records.h"

namespace qbzip {

namespace {

// The real functions, each filled by the first replacement of one of its
// entries and never overwritten; read-only once the hooks can run.
struct RealFunctions {
  // The types come from the Windows headers through decltype, so signature and calling convention
  // cannot drift from the declared functions.
  decltype(&::DrawTextW) drawText = nullptr;
  decltype(&::DrawTextExW) drawTextEx = nullptr;
  decltype(&::TextOutW) textOut = nullptr;
  decltype(&::ExtTextOutW) extTextOut = nullptr;
  decltype(&::AppendMenuW) appendMenu = nullptr;
  decltype(&::InsertMenuW) insertMenu = nullptr;
  decltype(&::ModifyMenuW) modifyMenu = nullptr;
  decltype(&::InsertMenuItemW) insertMenuItem = nullptr;
  decltype(&::SetWindowTextW) setWindowText = nullptr;
  decltype(&::MessageBoxW) messageBox = nullptr;
  decltype(&::CreateWindowExW) createWindowEx = nullptr;
  decltype(&::SendMessageW) sendMessage = nullptr;
  decltype(&::TrackPopupMenu) trackPopupMenu = nullptr;
  decltype(&::TrackPopupMenuEx) trackPopupMenuEx = nullptr;
  decltype(&::DialogBoxIndirectParamW) dialogBoxIndirectParam = nullptr;
  decltype(&::Shell_NotifyIconW) shellNotifyIcon = nullptr;
  decltype(&::SHBrowseForFolderW) browseForFolder = nullptr;
  decltype(&::ShellExecuteW) shellExecute = nullptr;
  decltype(&::ShellExecuteExW) shellExecuteEx = nullptr;
  decltype(&::CreateProcessW) createProcess = nullptr;
  decltype(&::RegisterHotKey) registerHotKey = nullptr;
  decltype(&::SetWindowsHookExW) setWindowsHookEx = nullptr;
  decltype(&::TaskDialogIndirect) taskDialogIndirect = nullptr;  // by name and by ordinal 345
  decltype(&::GetOpenFileNameW) getOpenFileName = nullptr;
  decltype(&::GetSaveFileNameW) getSaveFileName = nullptr;
  decltype(&::GetDpiForWindow) getDpiForWindow = nullptr;
  decltype(&::GetDpiForSystem) getDpiForSystem = nullptr;
  decltype(&::SystemParametersInfoW) systemParametersInfo = nullptr;
};
// A hook is reached only through an entry that PatchImport replaced, and PatchImport fills the
// pointer before it writes the entry. That is why the hooks call through these pointers without a
// null check.
RealFunctions real;

// Carries the caller's dialog procedure from HookDialogBoxIndirectParamW to the front procedure. A
// modal dialog runs on the thread that opened it, so one value per thread keeps dialogs of
// different threads apart.
thread_local DLGPROC callerDialogProc = nullptr;
// Set once, when the hooks go in.
DLGPROC frontDialogProc = nullptr;

std::wstring Decimal(long long value) { return std::to_wstring(value); }

// Windows passes atoms, resource ids and small indexes in pointer parameters, and these fit in 16
// bits: 0xFFFF is taken as a number, 0x10000 as an address. Null fails too. The text callback
// marker, which is -1, passes this test, so callers that can meet it compare for it first.
bool IsString(const void* pointer) { return reinterpret_cast<ULONG_PTR>(pointer) > 0xFFFF; }

// Wrapping both the list and the name in commas makes the match exact: "DrawTextW,MessageBoxW"
// becomes ",DrawTextW,MessageBoxW,", in which ",DrawTextW," is found but ",DrawText," is not. Case
// counts, spaces are not trimmed, and an ordinal import has to be listed in its "#345" form.
bool SkippedByEnvironment(const char* function) {
  char value[512];
  const DWORD length = GetEnvironmentVariableA("QB_PROBE_SKIP", value, sizeof value);
  // Zero means unset or empty. A value that does not fit makes the call return the needed size and
  // leaves no usable text, so nothing is skipped then.
  if (length == 0 || length >= sizeof value) return false;
  const std::string list = "," + std::string(value, length) + ",";
  return list.find("," + std::string(function) + ",") != std::string::npos;
}

// Folds only A to Z, so the result does not depend on the user's locale.
bool AsciiEqualIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    const char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a - 'A' + 'a') : *a;
    const char y = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b - 'A' + 'a') : *b;
    if (x != y) return false;
  }
  // The loop ends when either text does; they are equal only if both ended there, so "user32.dll"
  // does not match "user32.dllx".
  return *a == *b;
}

// Nothing is measured for texts without a letter (numbers, punctuation) or
// for texts the caller lets the system shorten or spill.
std::int32_t MeasureDrawnText(HDC dc, const wchar_t* text, int count, const RECT* rect, UINT format) {
  if (rect == nullptr || text == nullptr) return 0;
  // A negative count means the text ends at its null, as in DrawTextW itself.
  const std::size_t length = count < 0 ? std::wcslen(text) : static_cast<std::size_t>(count);
  bool hasLetter = false;
  for (std::size_t i = 0; i < length && !hasLetter; ++i) hasLetter = IsCharAlphaW(text[i]) != FALSE;
  if (!hasLetter) return 0;
  if ((format & (DT_WORD_ELLIPSIS | DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_NOCLIP)) != 0) return 0;
  // Works on a copy, because DT_CALCRECT writes the needed size into the rectangle and the
  // caller's one must still be intact for the real drawing.
  RECT measured = *rect;
  // With DT_WORDBREAK the measurement keeps the width and grows the height; for a single line it
  // changes the width. A 130 pixel line meant for a 100 pixel rectangle is therefore handed on as
  // 130 against 100. Going through RealDrawTextW keeps the measurement out of the hook.
  RealDrawTextW(dc, text, count, &measured, (format & ~(DT_VCENTER | DT_BOTTOM)) | DT_CALCRECT);
  return DrawnTextOverflow((format & DT_WORDBREAK) != 0, measured.right - measured.left,
                           measured.bottom - measured.top, rect->right - rect->left, rect->bottom - rect->top);
}

int WINAPI HookDrawTextW(HDC dc, LPCWSTR text, int count, LPRECT rect, UINT format) {
  // A DT_CALCRECT call only measures and puts nothing on the screen, so it leaves no record.
  if ((format & DT_CALCRECT) == 0 && text != nullptr) {
    const std::int32_t overflow = MeasureDrawnText(dc, text, count, rect, format);
    // Gives, for a face named Arial in a rectangle 120 pixels wide without right-to-left reading,
    // "Arial|w=120|rtl=0". The width is -1 when there is no rectangle.
    const std::wstring detail = DcFontFace(dc) + L"|w=" + Decimal(rect != nullptr ? rect->right - rect->left : -1) +
                                L"|rtl=" + ((format & DT_RTLREADING) != 0 ? L"1" : L"0");
    ProbeRecordText(L"draw", text, count, overflow, detail);
  }
  return real.drawText(dc, text, count, rect, format);
}

int WINAPI HookDrawTextExW(HDC dc, LPWSTR text, int count, LPRECT rect, UINT format, LPDRAWTEXTPARAMS params) {
  // The record is made before the real call because DT_MODIFYSTRING lets DrawTextExW write its
  // shortened text back into the same buffer. The overflow is passed as 0, since nothing is
  // measured here.
  if ((format & DT_CALCRECT) == 0) ProbeRecordText(L"draw", text, count, 0, DcFontFace(dc));
  return real.drawTextEx(dc, text, count, rect, format, params);
}

BOOL WINAPI HookTextOutW(HDC dc, int x, int y, LPCWSTR text, int count) {
  ProbeRecordText(L"draw", text, count, 0, DcFontFace(dc));
  return real.textOut(dc, x, y, text, count);
}

BOOL WINAPI HookExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                            const INT* dx) {
  // With ETO_GLYPH_INDEX the array holds glyph numbers of the font, not characters, and would be
  // recorded as nonsense. A call without text is commonly used just to fill the rectangle.
  if (text != nullptr && count != 0 && (options & ETO_GLYPH_INDEX) == 0) {
    std::int32_t overflow = 0;
    SIZE size{};
    // Only ETO_CLIPPED cuts the text at the rectangle, so only then is the end compared. One pixel
    // is tolerated: with x = 10 and right = 99, a text 90 wide ends at 100 and passes, while 91
    // ends at 101 and counts as overflow.
    if ((options & ETO_CLIPPED) != 0 && rect != nullptr &&
        GetTextExtentPoint32W(dc, text, static_cast<int>(count), &size) && x + size.cx > rect->right + 1) {
      overflow = 1;
    }
    ProbeRecordText(L"draw", text, static_cast<int>(count), overflow, DcFontFace(dc));
  }
  return real.extTextOut(dc, x, y, options, rect, text, count, dx);
}

// For bitmap, owner-drawn and separator items the last parameter is not a text and must not be
// read as one. MF_STRING is 0 and cannot be tested for, hence the check that the other kinds are
// absent.
bool IsTextMenuItem(UINT flags, LPCWSTR item) {
  return item != nullptr && (flags & (MF_BITMAP | MF_OWNERDRAW | MF_SEPARATOR)) == 0;
}

BOOL WINAPI HookAppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR item) {
  if (IsTextMenuItem(flags, item)) ProbeRecordText(L"menu", item, -1, 0, L"");
  return real.appendMenu(menu, flags, id, item);
}

BOOL WINAPI HookInsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCWSTR item) {
  if (IsTextMenuItem(flags, item)) ProbeRecordText(L"menu", item, -1, 0, L"");
  return real.insertMenu(menu, position, flags, id, item);
}

BOOL WINAPI HookModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCWSTR item) {
  if (IsTextMenuItem(flags, item)) ProbeRecordText(L"menu", item, -1, 0, L"");
  return real.modifyMenu(menu, position, flags, id, item);
}

BOOL WINAPI HookInsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info) {
  // dwTypeData is a text only if the mask says the field is in use and the type is none of the
  // three kinds that give it another meaning or ignore it.
  if (info != nullptr && (info->fMask & (MIIM_STRING | MIIM_TYPE)) != 0 && info->dwTypeData != nullptr &&
      (info->fType & (MFT_BITMAP | MFT_OWNERDRAW | MFT_SEPARATOR)) == 0) {
    ProbeRecordText(L"menu", info->dwTypeData, -1, 0, L"");
  }
  return real.insertMenuItem(menu, item, byPosition, info);
}

BOOL WINAPI HookSetWindowTextW(HWND window, LPCWSTR text) {
  ProbeRecordText(L"win", text, -1, 0, L"");
  return real.setWindowText(window, text);
}

// Nothing is shown, so an unattended run cannot hang on a box. Yes/No questions are answered No
// and OK/Cancel or Retry/Cancel ones Cancel, so the action asked about does not go ahead.
// MB_TYPEMASK removes the icon and default button bits first: MB_YESNO with a warning icon still
// gives IDNO.
int WINAPI HookMessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
  ProbeRecordText(L"msgbox", text, -1, 0, L"");
  ProbeRecordText(L"msgbox", caption, -1, 0, L"");
  switch (type & MB_TYPEMASK) {
    case MB_YESNO:
    case MB_YESNOCANCEL:
      return IDNO;
    case MB_OKCANCEL:
    case MB_RETRYCANCEL:
      return IDCANCEL;
    default:
      return IDOK;
  }
}

HWND WINAPI HookCreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                                int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  // The window is created first because the detail needs its real client width, which the
  // requested width does not give when the control has borders.
  HWND window = real.createWindowEx(exStyle, className, windowName, style, x, y, width, height, parent, menu,
                                    instance, param);
  // The window name may be a resource number instead of a text, as static controls with an icon
  // use it.
  if (IsString(windowName)) {
    std::wstring detail;
    // Only child windows get a width in the detail; for a control 80 pixels wide inside it reads
    // "ctl|w=80". A name is still recorded, without detail, when creation failed.
    if (window != nullptr && (style & WS_CHILD) != 0) {
      RECT client{};
      GetClientRect(window, &client);
      detail = L"ctl|w=" + Decimal(client.right - client.left);
    }
    ProbeRecordText(L"win", windowName, -1, 0, detail);
  }
  return window;
}

// What lParam points to depends on the message, so each case casts it to the structure of that
// message and checks that the text field is in use before reading it. A new case has to do the
// same, since the hook runs on every SendMessageW call of the program. Messages without a case
// pass unrecorded.
void RecordSentText(UINT message, WPARAM wParam, LPARAM lParam) {
  const auto text = reinterpret_cast<const wchar_t*>(lParam);
  switch (message) {
    case WM_SETTEXT:
      ProbeRecordText(L"win", text, -1, 0, L"");
      break;
    case CB_ADDSTRING:
    case CB_INSERTSTRING:
    case LB_ADDSTRING:
    case LB_INSERTSTRING:
      if (IsString(text)) ProbeRecordText(L"list", text, -1, 0, L"");
      break;
    case SB_SETTEXTW:
      // For an owner-drawn status part lParam is the program's own value and not a text.
      if ((wParam & SBT_OWNERDRAW) == 0) ProbeRecordText(L"status", text, -1, 0, L"");
      break;
    case TTM_SETTITLEW:
      ProbeRecordText(L"tip", text, -1, 0, L"");
      break;
    case TTM_ADDTOOLW:
    case TTM_UPDATETIPTEXTW: {
      const auto* tool = reinterpret_cast<const TTTOOLINFOW*>(lParam);
      // With the callback marker the control asks for the text later, so there is nothing to read
      // yet. The marker is no valid address and has to be ruled out before the text is touched.
      if (tool != nullptr && tool->lpszText != LPSTR_TEXTCALLBACKW && IsString(tool->lpszText)) {
        ProbeRecordText(L"tip", tool->lpszText, -1, 0, L"");
      }
      break;
    }
    case TB_ADDBUTTONSW: {
      const auto* buttons = reinterpret_cast<const TBBUTTON*>(lParam);
      // wParam is the number of buttons in the array. iString is either a pointer or an index into
      // the toolbar's own string list; small values are indexes and are left out.
      for (WPARAM i = 0; buttons != nullptr && i < wParam; ++i) {
        if (IsString(reinterpret_cast<const void*>(buttons[i].iString))) {
          ProbeRecordText(L"toolbar", reinterpret_cast<const wchar_t*>(buttons[i].iString), -1, 0, L"");
        }
      }
      break;
    }
    case LVM_SETITEMW:
    case LVM_INSERTITEMW: {
      const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
      if (item != nullptr && (item->mask & LVIF_TEXT) != 0 && item->pszText != LPSTR_TEXTCALLBACKW &&
          IsString(item->pszText)) {
        ProbeRecordText(L"list", item->pszText, -1, 0, L"");
      }
      break;
    }
    case LVM_INSERTCOLUMNW: {
      const auto* column = reinterpret_cast<const LVCOLUMNW*>(lParam);
      if (column != nullptr && (column->mask & LVCF_TEXT) != 0) ProbeRecordText(L"list", column->pszText, -1, 0, L"");
      break;
    }
    case LVM_SETITEMTEXTW: {
      const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
      // The mask is not checked here, unlike for the two item messages above, because
      // LVM_SETITEMTEXTW uses only the subitem and the text and callers need not fill the mask.
      if (item != nullptr && item->pszText != LPSTR_TEXTCALLBACKW && IsString(item->pszText)) {
        ProbeRecordText(L"list", item->pszText, -1, 0, L"");
      }
      break;
    }
    case TCM_INSERTITEMW: {
      const auto* tab = reinterpret_cast<const TCITEMW*>(lParam);
      if (tab != nullptr && (tab->mask & TCIF_TEXT) != 0) ProbeRecordText(L"tab", tab->pszText, -1, 0, L"");
      break;
    }
    default:
      break;
  }
}

LRESULT WINAPI HookSendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Recording comes first, so a text is noted before the control acts on it and before any further
  // messages it sends in turn.
  RecordSentText(message, wParam, lParam);
  return real.sendMessage(window, message, wParam, lParam);
}

// Both pop-up functions: the menu is recorded, nothing shows, no command.
BOOL ShowNoPopupMenu(HMENU menu) {
  // The real function is what makes Windows send the messages that let a program fill a menu on
  // opening. It is not called, so the record holds what the menu contains at this moment.
  RecordMenuItems(menu, 0);
  return 0;
}
BOOL WINAPI HookTrackPopupMenu(HMENU menu, UINT, int, int, int, HWND, const RECT*) { return ShowNoPopupMenu(menu); }
BOOL WINAPI HookTrackPopupMenuEx(HMENU menu, UINT, int, int, HWND, LPTPMPARAMS) { return ShowNoPopupMenu(menu); }

INT_PTR WINAPI HookDialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND owner,
                                           DLGPROC dialogProc, LPARAM initParam) {
  // Must be stored before the real call, which returns only when the dialog closes; the front
  // procedure needs it while the dialog runs. A dialog opened from inside this one overwrites the
  // value, so the front procedure has to fetch it before that can happen.
  callerDialogProc = dialogProc;
  return real.dialogBoxIndirectParam(instance, dialogTemplate, owner, frontDialogProc, initParam);
}

BOOL WINAPI HookShellNotifyIconW(DWORD message, PNOTIFYICONDATAW data) {
  if (data != nullptr) {
    // The flags tell which fields the caller filled; the others may hold leftovers. The texts are
    // arrays inside the structure, so they need no null check. The call still goes through, and
    // the icon itself does appear.
    if ((data->uFlags & NIF_TIP) != 0) ProbeRecordText(L"tray", data->szTip, -1, 0, L"");
    if ((data->uFlags & NIF_INFO) != 0) {
      ProbeRecordText(L"tray", data->szInfo, -1, 0, L"");
      ProbeRecordText(L"tray", data->szInfoTitle, -1, 0, L"");
    }
  }
  return real.shellNotifyIcon(message, data);
}

PIDLIST_ABSOLUTE WINAPI HookSHBrowseForFolderW(LPBROWSEINFOW info) {
  if (info != nullptr) ProbeRecordText(L"filedlg", info->lpszTitle, -1, 0, L"");
  return nullptr;  // cancelled
}

HINSTANCE WINAPI HookShellExecuteW(HWND, LPCWSTR, LPCWSTR file, LPCWSTR parameters, LPCWSTR, INT) {
  ProbeRecordText(L"shell", file, -1, 0, L"");
  ProbeRecordText(L"shell", parameters, -1, 0, L"");
  return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(42));  // above 32: success to the caller
}

BOOL WINAPI HookShellExecuteExW(SHELLEXECUTEINFOW* info) {
  if (info != nullptr) ProbeRecordText(L"shell", info->lpFile, -1, 0, L"");
  // Reports a failed launch, where HookShellExecuteW reports success, so the caller gets no
  // process handle to wait for.
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

BOOL WINAPI HookCreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                               LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD flags,
                               LPVOID environment, LPCWSTR folder, LPSTARTUPINFOW startup,
                               LPPROCESS_INFORMATION process) {
  // Copied before the real call because CreateProcessW may write into the command line buffer. The
  // command line is preferred as it holds the arguments too; the application name stands in when
  // it is null or empty.
  const std::wstring text = commandLine != nullptr && *commandLine != L'\0' ? std::wstring(commandLine)
                            : applicationName != nullptr                   ? std::wstring(applicationName)
                                                                           : std::wstring();
  if (ProbeChildAllowed(applicationName, commandLine)) {
    const BOOL started = real.createProcess(applicationName, commandLine, processAttributes, threadAttributes,
                                            inheritHandles, flags, environment, folder, startup, process);
    // Recording may change the thread's last error, so the value CreateProcessW left is kept and
    // put back for the caller.
    const DWORD error = GetLastError();
    ProbeRecordText(L"child", text.c_str(), -1, 0, started ? L"allowed:1|started:1" : L"allowed:1|started:0");
    SetLastError(error);
    return started;
  }
  // A refused start leaves two records, one as a child that was not allowed and one among the
  // launches that HookShellExecuteW also notes.
  ProbeRecordText(L"child", text.c_str(), -1, 0, L"allowed:0");
  ProbeRecordText(L"shell", text.c_str(), -1, 0, L"");
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

BOOL WINAPI HookRegisterHotKey(HWND, int, UINT, UINT) {
  // The caller sees the ordinary case of a combination already taken, and the run claims no key on
  // the desktop it shares.
  SetLastError(ERROR_HOTKEY_ALREADY_REGISTERED);
  return FALSE;
}

HHOOK WINAPI HookSetWindowsHookExW(int type, HOOKPROC procedure, HINSTANCE module, DWORD thread) {
  // Global input hooks would see the desktop's keys and mouse, not ours.
  if (type == WH_KEYBOARD_LL || type == WH_MOUSE_LL) return nullptr;
  return real.setWindowsHookEx(type, procedure, module, thread);
}

// Task dialog texts may be given as resource numbers, and unused ones are null; both are passed
// over.
void RecordTaskDialogText(PCWSTR text) {
  if (IsString(text)) ProbeRecordText(L"taskdlg", text, -1, 0, L"");
}

HRESULT WINAPI HookTaskDialogIndirect(const TASKDIALOGCONFIG* config, int* button, int* radioButton, BOOL* verified) {
  if (config != nullptr) {
    for (PCWSTR text : {config->pszWindowTitle, config->pszMainInstruction, config->pszContent,
                        config->pszVerificationText, config->pszExpandedInformation, config->pszExpandedControlText,
                        config->pszCollapsedControlText, config->pszFooter}) {
      RecordTaskDialogText(text);
    }
    for (UINT i = 0; config->pButtons != nullptr && i < config->cButtons; ++i) {
      RecordTaskDialogText(config->pButtons[i].pszButtonText);
    }
    for (UINT i = 0; config->pRadioButtons != nullptr && i < config->cRadioButtons; ++i) {
      RecordTaskDialogText(config->pRadioButtons[i].pszButtonText);
    }
  }
  // The caller gets what a user pressing Cancel would produce: the call succeeded, the button is
  // IDCANCEL, the preset radio button is still chosen and the check box is clear. Each output
  // pointer is optional.
  if (button != nullptr) *button = IDCANCEL;
  if (radioButton != nullptr) *radioButton = config != nullptr ? config->nDefaultRadioButton : 0;
  if (verified != nullptr) *verified = FALSE;
  return S_OK;
}

BOOL ShowNoFileDialog(const OPENFILENAMEW* info) {
  if (info != nullptr) {
    ProbeRecordText(L"filedlg", info->lpstrTitle, -1, 0, L"");
    // The filter is a run of null-terminated texts closed by an empty one. For "Archives", "*.zip"
    // and the closing empty text, the step of length + 1 lands on the next text each time, so name
    // and pattern are both recorded and the loop stops at the empty one.
    for (const wchar_t* item = info->lpstrFilter; item != nullptr && *item != L'\0'; item += std::wcslen(item) + 1) {
      ProbeRecordText(L"filedlg", item, -1, 0, L"");
    }
  }
  return FALSE;  // cancelled
}
BOOL WINAPI HookGetOpenFileNameW(LPOPENFILENAMEW info) { return ShowNoFileDialog(info); }
BOOL WINAPI HookGetSaveFileNameW(LPOPENFILENAMEW info) { return ShowNoFileDialog(info); }

void NoteProbeDpi() {
  ProbeState& state = TheProbeState();
  if (state.dpiNoted) return;
  // Set before recording, so that a DPI query made while the record is being built cannot come
  // back here and record again.
  state.dpiNoted = true;
  ProbeRecordText(L"dpi", Decimal(ProbeDpi()).c_str(), -1, 0, L"");
}

UINT WINAPI HookGetDpiForWindow(HWND window) {
  if (ProbeDpi() == 0) return real.getDpiForWindow(window);
  NoteProbeDpi();
  return ProbeDpi();
}

UINT WINAPI HookGetDpiForSystem() {
  if (ProbeDpi() == 0) return real.getDpiForSystem();
  NoteProbeDpi();
  return ProbeDpi();
}

using SystemParametersInfoForDpiFunction = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);

SystemParametersInfoForDpiFunction SystemParametersInfoForDpiExport() {
  // Looked up once and kept. It is null when user32.dll does not export the function, and
  // HookSystemParametersInfoW then falls back to the real call.
  static const auto function = reinterpret_cast<SystemParametersInfoForDpiFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SystemParametersInfoForDpi")));
  return function;
}

BOOL WINAPI HookSystemParametersInfoW(UINT action, UINT parameter, PVOID buffer, UINT flags) {
  // These three actions return fonts and metrics that depend on the DPI, and they are the ones
  // SystemParametersInfoForDpi accepts. Everything else has to go to the real function even with
  // an override set.
  const bool scaled = action == SPI_GETICONTITLELOGFONT || action == SPI_GETNONCLIENTMETRICS ||
                      action == SPI_GETICONMETRICS;
  if (ProbeDpi() != 0 && scaled && SystemParametersInfoForDpiExport() != nullptr) {
    NoteProbeDpi();
    return SystemParametersInfoForDpiExport()(action, parameter, buffer, flags, ProbeDpi());
  }
  return real.systemParametersInfo(action, parameter, buffer, flags);
}

// Sees messages sent to windows of the installing thread before their procedures do. The high word
// of wParam is the new vertical DPI: 0x00900090 gives 144. A negative code must be passed on
// without processing.
LRESULT CALLBACK ProbeCallWndHook(int code, WPARAM wParam, LPARAM lParam) {
  const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code >= 0 && sent != nullptr && sent->message == WM_DPICHANGED) {
    ProbeRecordText(L"dpichanged", Decimal(HIWORD(sent->wParam)).c_str(), -1, 0, L"");
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Hook and saved pointer share one template type, so a hook whose signature differs from the real
// function does not compile. PatchImport itself sees only untyped pointers and could not notice.
template <typename Function>
std::int32_t Patch(const char* library, const char* function, Function hook, Function* saved) {
  return PatchImport(GetModuleHandleW(nullptr), library, function, reinterpret_cast<void*>(hook),
                     reinterpret_cast<void**>(saved));
}

}  // namespace

ProbeState& TheProbeState() {
  static ProbeState state;
  return state;
}

std::int32_t PatchImport(HMODULE module, const char* library, const char* function, void* hook, void** saved) {
  if (module == nullptr || library == nullptr || function == nullptr || SkippedByEnvironment(function)) return 0;
  auto* base = reinterpret_cast<BYTE*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return 0;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (directory.VirtualAddress == 0 || directory.Size == 0) return 0;

  const bool byOrdinal = function[0] == '#';
  // "#345" gives ordinal 345; for a name the value stays 0 and is not used.
  const WORD ordinal = byOrdinal ? static_cast<WORD>(std::strtoul(function + 1, nullptr, 10)) : 0;
  std::int32_t replaced = 0;
  // The table has no count and ends with a descriptor whose Name is 0. The walk goes on after a
  // match because a library may have more than one descriptor.
  for (auto* descriptor = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
       descriptor->Name != 0; ++descriptor) {
    if (!AsciiEqualIgnoringCase(reinterpret_cast<const char*>(base + descriptor->Name), library)) continue;
    // Loading overwrites the FirstThunk slots with addresses, so the names have to be read from
    // the parallel OriginalFirstThunk table. Both tables have the same order, which is why lookup
    // and slot advance together.
    const DWORD lookupOffset = descriptor->OriginalFirstThunk != 0 ? descriptor->OriginalFirstThunk : descriptor->FirstThunk;
    auto* lookup = reinterpret_cast<IMAGE_THUNK_DATA*>(base + lookupOffset);
    auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->FirstThunk);
    for (; lookup->u1.AddressOfData != 0; ++lookup, ++slot) {
      bool matches = false;
      // An import by ordinal has no name to point to, so the kind is tested before the entry is
      // followed. Each kind matches only a request of the same kind.
      if (IMAGE_SNAP_BY_ORDINAL(lookup->u1.Ordinal)) {
        matches = byOrdinal && IMAGE_ORDINAL(lookup->u1.Ordinal) == ordinal;
      } else if (!byOrdinal) {
        const auto* named = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + lookup->u1.AddressOfData);
        matches = std::strcmp(reinterpret_cast<const char*>(named->Name), function) == 0;
      }
      if (!matches) continue;
      DWORD previous = 0;
      // Import entries are normally read-only after loading. One that cannot be made writable is
      // left as it was and is not counted.
      if (!VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE, &previous)) continue;
      // Saved before the slot changes, so a hook called right afterwards finds its real function.
      // Keeping only the first address also means that patching again cannot store a hook as the
      // real function, which would make it call itself.
      if (saved != nullptr && *saved == nullptr) *saved = reinterpret_cast<void*>(slot->u1.Function);
      slot->u1.Function = reinterpret_cast<ULONGLONG>(hook);
      // Puts the old protection back; the call needs somewhere to write the replaced value, so
      // previous serves for both.
      VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, previous, &previous);
      ++replaced;
    }
  }
  return replaced;
}

// The front procedure is set before the first patch, since the dialog hook passes it on from its
// first call. A function the program does not import, or one named in QB_PROBE_SKIP, adds 0 to the
// count and is no error. The count is of table entries, so it can differ from the number of
// functions.
std::int32_t InstallTextHooks(DLGPROC dialogFront) {
  frontDialogProc = dialogFront;
  ProbeState& state = TheProbeState();
  wchar_t shots[260];
  const DWORD shotsLength = GetEnvironmentVariableW(L"QB_I18N_SHOTS", shots, 260);
  // A result of 260 or more is the size needed, not a text; the folder then stays empty, as it
  // does when the variable is unset.
  if (shotsLength > 0 && shotsLength < 260) state.shotsFolder.assign(shots, shotsLength);

  std::int32_t count = 0;
  count += Patch("USER32.dll", "DrawTextW", &HookDrawTextW, &real.drawText);
  count += Patch("USER32.dll", "DrawTextExW", &HookDrawTextExW, &real.drawTextEx);
  count += Patch("GDI32.dll", "TextOutW", &HookTextOutW, &real.textOut);
  count += Patch("GDI32.dll", "ExtTextOutW", &HookExtTextOutW, &real.extTextOut);
  count += Patch("USER32.dll", "AppendMenuW", &HookAppendMenuW, &real.appendMenu);
  count += Patch("USER32.dll", "InsertMenuW", &HookInsertMenuW, &real.insertMenu);
  count += Patch("USER32.dll", "ModifyMenuW", &HookModifyMenuW, &real.modifyMenu);
  count += Patch("USER32.dll", "InsertMenuItemW", &HookInsertMenuItemW, &real.insertMenuItem);
  count += Patch("USER32.dll", "SetWindowTextW", &HookSetWindowTextW, &real.setWindowText);
  count += Patch("USER32.dll", "MessageBoxW", &HookMessageBoxW, &real.messageBox);
  count += Patch("USER32.dll", "CreateWindowExW", &HookCreateWindowExW, &real.createWindowEx);
  count += Patch("USER32.dll", "SendMessageW", &HookSendMessageW, &real.sendMessage);
  count += Patch("USER32.dll", "TrackPopupMenu", &HookTrackPopupMenu, &real.trackPopupMenu);
  count += Patch("USER32.dll", "TrackPopupMenuEx", &HookTrackPopupMenuEx, &real.trackPopupMenuEx);
  count += Patch("USER32.dll", "DialogBoxIndirectParamW", &HookDialogBoxIndirectParamW, &real.dialogBoxIndirectParam);
  count += Patch("SHELL32.dll", "Shell_NotifyIconW", &HookShellNotifyIconW, &real.shellNotifyIcon);
  count += Patch("SHELL32.dll", "SHBrowseForFolderW", &HookSHBrowseForFolderW, &real.browseForFolder);
  const std::int32_t shellExecutes = Patch("SHELL32.dll", "ShellExecuteW", &HookShellExecuteW, &real.shellExecute);
  // Noted apart from the count, which cannot tell which hooks went in. With both launch hooks in
  // place guardBits is 1 + 2 = 3, and ProbeWriteJson hands it to the meta line.
  if (shellExecutes > 0) state.guardBits |= 1;
  count += shellExecutes;
  count += Patch("SHELL32.dll", "ShellExecuteExW", &HookShellExecuteExW, &real.shellExecuteEx);
  const std::int32_t processStarts = Patch("KERNEL32.dll", "CreateProcessW", &HookCreateProcessW, &real.createProcess);
  if (processStarts > 0) state.guardBits |= 2;
  count += processStarts;
  count += Patch("USER32.dll", "RegisterHotKey", &HookRegisterHotKey, &real.registerHotKey);
  count += Patch("USER32.dll", "SetWindowsHookExW", &HookSetWindowsHookExW, &real.setWindowsHookEx);
  count += Patch("COMCTL32.dll", "TaskDialogIndirect", &HookTaskDialogIndirect, &real.taskDialogIndirect);
  // The same function may be imported by number instead of by name. Both patches share one hook
  // and one saved pointer, and the first to match fills it.
  count += Patch("COMCTL32.dll", "#345", &HookTaskDialogIndirect, &real.taskDialogIndirect);
  count += Patch("COMDLG32.dll", "GetOpenFileNameW", &HookGetOpenFileNameW, &real.getOpenFileName);
  count += Patch("COMDLG32.dll", "GetSaveFileNameW", &HookGetSaveFileNameW, &real.getSaveFileName);
  // Without an override the DPI functions are not touched at all, so a plain run measures with the
  // display's own values.
  if (ProbeDpi() != 0) {
    count += Patch("USER32.dll", "GetDpiForWindow", &HookGetDpiForWindow, &real.getDpiForWindow);
    count += Patch("USER32.dll", "GetDpiForSystem", &HookGetDpiForSystem, &real.getDpiForSystem);
    count += Patch("USER32.dll", "SystemParametersInfoW", &HookSystemParametersInfoW, &real.systemParametersInfo);
    // Through the hook above, which lets this kind through.
    SetWindowsHookExW(WH_CALLWNDPROC, ProbeCallWndHook, nullptr, GetCurrentThreadId());
  }
  // Happens when DrawTextW is not imported under that name or is on the skip list. GetProcAddress
  // reads the library's exports and not the import table, so it yields the real function.
  if (real.drawText == nullptr) {
    real.drawText = reinterpret_cast<decltype(&::DrawTextW)>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "DrawTextW")));
  }
  return count;
}

int RealDrawTextW(HDC dc, const wchar_t* text, int count, RECT* rect, UINT format) {
  // While the pointer is null no DrawTextW entry has been replaced, so the direct call still
  // reaches Windows. Once hooked, it would land in HookDrawTextW.
  if (real.drawText == nullptr) return ::DrawTextW(dc, text, count, rect, format);
  return real.drawText(dc, text, count, rect, format);
}

// Only reads the value: it stays until this thread opens its next dialog, and is null if the
// thread has opened none through the hook.
DLGPROC TakeCallerDialogProc() { return callerDialogProc; }

std::wstring DcFontFace(HDC dc) {
  wchar_t face[32] = L"";
  if (dc == nullptr || GetTextFaceW(dc, 32, face) == 0) return std::wstring();
  return face;
}

void RecordMenuItems(HMENU menu, int depth) {
  // The top menu is depth 0, so seven levels are read at most; the limit also ends the recursion
  // whatever the menu handles refer to.
  if (menu == nullptr || depth > 6) return;
  const int count = GetMenuItemCount(menu);
  for (int position = 0; position < count; ++position) {
    wchar_t text[512] = L"";
    // Built afresh for each item because GetMenuItemInfoW writes the text length back into cch,
    // and the next call would take that as the buffer size. Texts over 511 characters are cut.
    MENUITEMINFOW item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_FTYPE | MIIM_STRING | MIIM_SUBMENU;
    item.dwTypeData = text;
    item.cch = 512;
    if (!GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &item)) continue;
    ProbeRecordText(L"menushown", text, -1, 0, L"");
    if (item.hSubMenu != nullptr) RecordMenuItems(item.hSubMenu, depth + 1);
  }
}

void SetProbeChildRule(const std::wstring& program, const std::vector<std::wstring>& subcommands) {
  // The program is kept as a full path so that ProbeChildAllowed compares like with like. If it
  // cannot be resolved the path is empty and nothing may start.
  TheProbeState().childRule = ProbeChildRule{FullPathOf(program), subcommands};
}

// For the program C:\app\engine.exe with the subcommand "list", the command line
// "C:\app\engine.exe list a.zip" splits into three arguments: the first resolves to the program
// and the second equals "list", so it may start. Arguments after the second are not looked at.
// Whatever cannot be split or resolved is refused.
bool ProbeChildAllowed(const wchar_t* applicationName, const wchar_t* commandLine) {
  const ProbeChildRule& rule = TheProbeState().childRule;
  if (rule.program.empty()) return false;
  std::vector<std::wstring> arguments;
  // CommandLineToArgvW answers an empty text with the path of the running program, so an empty
  // command line must not reach it.
  if (commandLine != nullptr && *commandLine != L'\0') {
    int count = 0;
    wchar_t** split = CommandLineToArgvW(commandLine, &count);
    if (split == nullptr) return false;
    // The array and its texts are one block from the local heap. The holder covers the returns
    // below, and the texts are copied out of it.
    const UniqueLocalMemory splitMemory(reinterpret_cast<HLOCAL>(split));
    for (int i = 0; i < count; ++i) arguments.emplace_back(split[i]);
  }
  const bool hasApplication = applicationName != nullptr && *applicationName != L'\0';
  const std::wstring named = hasApplication ? applicationName : arguments.empty() ? L"" : arguments.front();
  const std::wstring program = named.empty() ? std::wstring() : FullPathOf(named);
  if (program.empty() || lstrcmpiW(program.c_str(), rule.program.c_str()) != 0) return false;
  // When an application name is given, Windows starts that file and the first argument is mere
  // text. Both have to name the allowed program, so what is started and what the command line
  // claims agree.
  if (hasApplication) {
    if (arguments.empty()) return false;
    const std::wstring first = FullPathOf(arguments.front());
    if (first.empty() || lstrcmpiW(first.c_str(), rule.program.c_str()) != 0) return false;
  }
  if (arguments.size() < 2) return false;
  for (const std::wstring& allowed : rule.subcommands) {
    // Compared exactly, case included, unlike the program path.
    if (arguments[1] == allowed) return true;
  }
  return false;
}

std::uint32_t ProbeDpi() {
  ProbeState& state = TheProbeState();
  if (!state.dpiRead) {
    char value[16];
    const DWORD length = GetEnvironmentVariableA("QB_I18N_DPI", value, sizeof value);
    // At most 15 characters fit beside the terminator; a longer or missing value counts as no
    // override. The result is kept either way, so later changes of the variable have no effect.
    state.dpiOverride = length > 0 && length < sizeof value ? ParseProbeDpi(value) : 0;
    state.dpiRead = true;
  }
  return state.dpiOverride;
}

std::wstring FullPathOf(const std::wstring& path) {
  wchar_t full[520];
  const DWORD length = GetFullPathNameW(path.c_str(), 520, full, nullptr);
  // On success the length excludes the terminator, so 519 is the longest result; when the buffer
  // is too small it is the needed size instead. The work is done on the text alone, and the path
  // need not exist.
  if (length == 0 || length >= 520) return std::wstring();
  return std::wstring(full, length);
}

std::wstring FinalPathOf(const std::wstring& path) {
  // Access 0 asks only for information about the file, so it can succeed while others have it
  // open. FILE_FLAG_BACKUP_SEMANTICS is what allows a folder to be opened.
  UniqueHandle file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return std::wstring();
  wchar_t final[520];
  const DWORD length = GetFinalPathNameByHandleW(file.get(), final, 520, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0 || length >= 520) return std::wstring();
  return std::wstring(final, length);
}

bool IsPathInside(const std::wstring& path, const std::wstring& folder) {
  std::wstring inner = FinalPathOf(FullPathOf(path));
  std::wstring outer = FinalPathOf(FullPathOf(folder));
  if (inner.empty() || outer.empty()) return false;
  // The closing backslash keeps a folder from matching a neighbour whose name merely begins the
  // same. For the folder C:\a and the path C:\ab, the first 9 characters compared are \\?\C:\ab
  // against \\?\C:\a\, which differ. It also makes a folder count as inside itself.
  if (inner.back() != L'\\') inner += L'\\';
  if (outer.back() != L'\\') outer += L'\\';
  return inner.size() >= outer.size() &&
         CompareStringOrdinal(inner.c_str(), static_cast<int>(outer.size()), outer.c_str(),
                              static_cast<int>(outer.size()), TRUE) == CSTR_EQUAL;
}

bool ProbeWriteJson(const std::wstring& path, const std::string& languageCode, std::int32_t hooks,
                    std::int32_t misses) {
  // An existing file is emptied, and no one else can open it until the handle closes.
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  auto writeLine = [&file](const std::string& line) {
    DWORD written = 0;
    WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  };
  // The meta line comes first. writeLine adds no line break, so the text of each line has to bring
  // its own.
  writeLine(ProbeMetaLine(languageCode, hooks, misses, TheProbeState().guardBits));
  ProbeTextStore& store = TheProbeTextStore();
  // Held for the whole walk, so the list is not read while another holder of the lock adds to it.
  std::lock_guard<std::mutex> hold(store.lock);
  for (const ProbeTextRecord& record : store.records) writeLine(ProbeRecordLine(record));
  return true;
}

}  // namespace qbzip
