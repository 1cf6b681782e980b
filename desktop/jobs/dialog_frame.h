// What every top-level job window built in code shares: its class, its
// extended style (always on top without an owner, mirrored in a
// right-to-left language), its UI font and DPI scaling, and taking its owner
// out of play while it is up.
#pragma once

#include <windows.h>

namespace qbzip {

// Registers a job window class (arrow cursor, COLOR_WINDOW + 1, the program's
// icons); a class that exists already is fine.
void RegisterJobWindowClass(const wchar_t* className, WNDPROC procedure);

// Extended style of a job window: always on top when it has no owner (a
// job started from Explorer must not open behind other windows), laid out
// right to left when the UI language is written so.
DWORD JobWindowExStyle(HWND owner);

// The UI font of the current language (UiFontFace) at `pixelHeight` pixels
// (96 DPI), scaled to `dpi`. The caller deletes it.
HFONT CreateUiFont(int pixelHeight, UINT dpi);

// The DPI the window is shown at (96 when the system cannot say), and a
// length in 96-DPI pixels scaled to it.
UINT WindowDpi(HWND window);
int ScaleToDpi(int pixels, UINT dpi);

// Creates a child control at 96-DPI coordinates scaled to `dpi`, with `font`.
HWND CreateChild(HWND parent, const wchar_t* className, const wchar_t* text, DWORD style, int x, int y,
                 int width, int height, int id, HFONT font, UINT dpi);

// A path or file name reads left to right in every language: read right to
// left, "C:\Photos\Photos.zip" would show its drive letter at its end. Its
// edit is made with PathFieldAlignment (an edit takes its alignment only
// when it is made: in a mirrored window the text starts at the right, where
// the layout starts), then KeepPathLeftToRight takes the mirroring it
// inherited off it. Labels and other texts keep the window's reading order.
DWORD PathFieldAlignment();
void KeepPathLeftToRight(HWND edit);

// A child's rectangle in its parent's client coordinates, left to right
// also in a mirrored (right-to-left) parent, where the screen's left edge is
// the client's right edge.
RECT ChildRectInParent(HWND child);

// The answer to WM_CTLCOLORSTATIC in a window of COLOR_WINDOW: labels on
// the window's own colour rather than the dialog grey.
LRESULT StaticOnWindowColour(WPARAM deviceContext);

// The answer to WM_CREATE of a job window: keeps the state record handed to
// CreateWindowExW in GWLP_USERDATA, where the window procedure finds it.
LRESULT KeepCreateParam(HWND window, LPARAM createStruct);

// A modal window's hold on its owner: disables it on construction and enables
// it again on Release or destruction. Release before the modal window is
// destroyed, so Windows activates the owner again rather than some other
// program's window.
class OwnerDisabled {
 public:
  explicit OwnerDisabled(HWND owner);
  ~OwnerDisabled();
  OwnerDisabled(const OwnerDisabled&) = delete;
  OwnerDisabled& operator=(const OwnerDisabled&) = delete;
  void Release();

 private:
  HWND owner_ = nullptr;
};

// The keyboard focus of a dialog built on a plain window, kept as the
// system's dialogs keep it: the first input has it when the dialog opens,
// and whatever control had it when the window was left gets it back when the
// window is activated again (the default processing would give it to the
// frame, leaving no caret and no focus rectangle anywhere).
class DialogFocus {
 public:
  // Gives `control` the focus now, the caret after an edit's text.
  void Start(HWND control);
  // For WM_ACTIVATE: true when it was handled here, false when the default
  // processing is to run.
  bool OnActivate(HWND window, WPARAM wParam);

 private:
  HWND control_ = nullptr;
};

}  // namespace qbzip
