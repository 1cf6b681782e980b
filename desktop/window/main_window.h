// The archive browser window (class QBZipNativeMain): its frame,
// layout, toolbar, list settings and columns, and the small helpers the
// other parts of the window share. The message map is MainWndProc
// (main_window_messages_win32.cpp); the geometry's arithmetic is
// main_window_layout.h; the window's run is main_window_run.h.
#pragma once

#include <windows.h>

#include <string>

#include "desktop/jobs/app_icons.h"
#include "desktop/window/main_window_state.h"

namespace qbzip {

inline constexpr const wchar_t* kMainWindowClass = L"QBZipNativeMain";
inline constexpr const wchar_t* kProbeMainWindowClass = L"QBZipNativeMainProbe";  // updater's probe run

// The window procedure: the message map.
LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// WM_CREATE's work: fonts, menu bar, controls, columns, list settings.
void CreateMainWindowContents(MainWindowState& state);
// WM_DPICHANGED: fonts anew at `dpi`, then the suggested rectangle.
void OnMainWindowDpiChanged(MainWindowState& state, UINT dpi, const RECT& suggested);
// Saves the window's placement (setWinPos permitting) at WM_DESTROY.
void SaveWindowPlacement(const MainWindowState& state);

// Positions every child for the client size and DPI.
void LayoutMainWindow(MainWindowState& state);
// Recomputes treeWidth from the visible tree items; re-lays out on a change.
void FitTreeWidth(MainWindowState& state);
// Grid lines and the list font (setGrid, setListPt), then tree and columns.
void ApplyListSettings(MainWindowState& state);
// Fits the column widths to the header and cell texts.
void SetupListColumns(MainWindowState& state);
// One status part across the bar.
void SetStatusParts(MainWindowState& state);

// The owner-drawn toolbar.
HWND AddToolbarButton(MainWindowState& state, const wchar_t* text, int id);
void DrawToolbarButton(MainWindowState& state, const DRAWITEMSTRUCT& item);
LRESULT CALLBACK ToolbarHoverProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR subclassId,
                                  DWORD_PTR stateRecord);

// The first of the icon fonts installed at `size` (96-DPI units), or null.
HFONT CreateIconFont(const MainWindowState& state, int size);
// Pixel width of the window's text (at most 127 characters) in `font`
// (DEFAULT_GUI_FONT when null).
int WindowTextWidth(HWND window, HFONT font);
// Pixel height of the window's whole text wrapped at `width` in `font`, as a
// static control draws it; 0 without text.
int WrappedTextHeight(HWND window, HFONT font, int width);

// Lower-cases `text` in place (CharLowerBuffW) and returns it.
std::wstring& LowerCased(std::wstring& text);
// Same length and same code units.
bool WideEquals(const std::wstring& a, const std::wstring& b);
// The running program's folder, never cut; empty when unknown.
std::wstring ExeDirectory();

// Dispatches every waiting message of the thread until `milliseconds` have
// passed, sleeping 15 ms between rounds.
void PumpMessagesFor(DWORD milliseconds);
// Pumps while the loader runs (at most 8 s), then 200 ms more.
void PumpUntilIdle(MainWindowState& state);

}  // namespace qbzip
