/*
 * Provides the shared pieces from which job windows are built: class registration, styles, fonts,
 * scaled child controls, and the handling of owner and focus. Measures are given in 96-DPI pixels
 * and pass through ScaleToDpi, so callers obtain the window's DPI first and use the same value for
 * fonts and controls. OwnerDisabled and DialogFocus carry state over a window's lifetime: the
 * first remembers an owner it must enable again, the second the control that should regain the
 * focus.
 */
#include "desktop/jobs/dialog_frame.h"

#include <algorithm>

#include "catalogue/translator.h"
#include "desktop/jobs/app_icons.h"

namespace qbzip {

void RegisterJobWindowClass(const wchar_t* className, WNDPROC procedure) {
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = className;
  LoadAppIcons(windowClass);
  RegisterClassExW(&windowClass);  // fails harmlessly when the class exists
}

DWORD JobWindowExStyle(HWND owner) {
  DWORD style = 0;
  if (owner == nullptr) style |= WS_EX_TOPMOST;
  if (IsRightToLeft()) style |= WS_EX_LAYOUTRTL;
  return style;
}

HFONT CreateUiFont(int pixelHeight, UINT dpi) {
  // A negative height asks for the character height rather than the cell height, which would
  // include internal leading.
  return CreateFontW(-ScaleToDpi(pixelHeight, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                     UiFontFace());
}

UINT WindowDpi(HWND window) {
  const UINT dpi = window != nullptr ? GetDpiForWindow(window) : 0;
  return dpi != 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
}

// MulDiv rounds to the nearest pixel: 12 pixels at 144 DPI give 18, and 9 pixels at 120 DPI give
// 11.25, thus 11.
int ScaleToDpi(int pixels, UINT dpi) { return MulDiv(pixels, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI); }

HWND CreateChild(HWND parent, const wchar_t* className, const wchar_t* text, DWORD style, int x, int y,
                 int width, int height, int id, HFONT font, UINT dpi) {
  // For a child window the menu parameter carries the control id, by which the parent recognises
  // the control in its messages.
  HWND child = CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, ScaleToDpi(x, dpi),
                               ScaleToDpi(y, dpi), ScaleToDpi(width, dpi), ScaleToDpi(height, dpi), parent,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr),
                               nullptr);
  if (child != nullptr && font != nullptr) SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return child;
}

DWORD PathFieldAlignment() { return IsRightToLeft() ? ES_RIGHT : ES_LEFT; }

void KeepPathLeftToRight(HWND edit) {
  if (edit == nullptr) return;
  const LONG_PTR exStyle = GetWindowLongPtrW(edit, GWL_EXSTYLE);
  // Only the two right-to-left bits are cleared; the remaining extended style, such as the border,
  // stays as it was.
  SetWindowLongPtrW(edit, GWL_EXSTYLE, exStyle & ~static_cast<LONG_PTR>(WS_EX_LAYOUTRTL | WS_EX_RTLREADING));
}

RECT ChildRectInParent(HWND child) {
  RECT screen;
  GetWindowRect(child, &screen);
  // Corner by corner, then ordered: a two-point mapping would mirror a RECT
  // on its own, and not every system does.
  POINT corners[2] = {{screen.left, screen.top}, {screen.right, screen.bottom}};
  const HWND parent = GetAncestor(child, GA_PARENT);
  MapWindowPoints(HWND_DESKTOP, parent, &corners[0], 1);
  MapWindowPoints(HWND_DESKTOP, parent, &corners[1], 1);
  // In a mirrored parent the screen's left corner maps to the larger x. Taking minimum and maximum
  // keeps left below right, so the width does not turn negative.
  return {std::min(corners[0].x, corners[1].x), std::min(corners[0].y, corners[1].y),
          std::max(corners[0].x, corners[1].x), std::max(corners[0].y, corners[1].y)};
}

LRESULT StaticOnWindowColour(WPARAM deviceContext) {
  const auto dc = reinterpret_cast<HDC>(deviceContext);
  SetBkColor(dc, GetSysColor(COLOR_WINDOW));
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  // The brush belongs to the system, so neither this function nor its caller deletes it.
  return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
}

// Messages that arrive before WM_CREATE, such as WM_NCCREATE, still find GWLP_USERDATA at zero, so
// a window procedure must allow for a null state. The zero returned lets the creation go on.
LRESULT KeepCreateParam(HWND window, LPARAM createStruct) {
  const auto* create = reinterpret_cast<const CREATESTRUCTW*>(createStruct);
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  return 0;
}

OwnerDisabled::OwnerDisabled(HWND owner) {
  // EnableWindow answers whether the window was disabled before; an owner
  // someone else disabled stays theirs to enable.
  if (owner != nullptr && !EnableWindow(owner, FALSE)) owner_ = owner;
}

OwnerDisabled::~OwnerDisabled() { Release(); }

// Clearing the handle makes a second call do nothing, so an early Release and the later destructor
// do not enable the owner twice.
void OwnerDisabled::Release() {
  if (owner_ == nullptr) return;
  EnableWindow(owner_, TRUE);
  owner_ = nullptr;
}

void DialogFocus::Start(HWND control) {
  if (control == nullptr) return;
  control_ = control;
  SetFocus(control);
  wchar_t className[16] = {};
  GetClassNameW(control, className, 16);
  // Window class names ignore case, hence the comparison without it. A name cut to fit the buffer
  // is longer than "Edit" and cannot match by accident.
  if (lstrcmpiW(className, L"Edit") == 0) {
    const LPARAM end = GetWindowTextLengthW(control);
    // Equal start and end select nothing and place the caret behind the last character, so typing
    // continues the text instead of replacing it.
    SendMessageW(control, EM_SETSEL, static_cast<WPARAM>(end), end);
    SendMessageW(control, EM_SCROLLCARET, 0, 0);
  }
}

bool DialogFocus::OnActivate(HWND window, WPARAM wParam) {
  if (LOWORD(wParam) == WA_INACTIVE) {
    const HWND focus = GetFocus();
    // Focus outside this window is not recorded, so the control remembered earlier stays. The
    // default processing still runs on deactivation.
    if (focus != nullptr && IsChild(window, focus)) control_ = focus;
    return false;
  }
  // The remembered control may have been destroyed, hidden or disabled since, and a minimised
  // window should not take the focus; in these cases the default processing decides.
  if (control_ == nullptr || !IsWindow(control_) || !IsChild(window, control_) || IsIconic(window) ||
      !IsWindowVisible(control_) || !IsWindowEnabled(control_)) {
    return false;
  }
  SetFocus(control_);
  return true;
}

}  // namespace qbzip
