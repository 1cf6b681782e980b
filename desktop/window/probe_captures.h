// The UI text probe's dialog layer: every dialog a probe screen opens is
// recorded (title and every visible control's text, each measured against
// its control), captured as a 24-bit BMP into the capture folder and
// closed again without a user. Template dialogs are caught through
// ProbeDialogProc, which the DialogBoxIndirectParamW hook puts in front of
// their own procedure; the program's own dialog classes are found by the
// sweep timer's SweepThreadWindows.
#pragma once

#include <windows.h>

#include <string>

namespace qbzip {

// Writes <capture folder>\<name>.bmp of `window`; nothing without a folder.
void CaptureWindowBmp(HWND window, const std::wstring& name);
// Redraws `window` at once, records its texts, then captures it.
void CaptureDialogShot(HWND window, const std::wstring& name);
// Records the title as "dlg" and every visible child control as "dlgctl".
void RecordDialogTexts(HWND window);
BOOL CALLBACK MeasureDialogControl(HWND control, LPARAM unused);
// The 700 ms windowless thread timer's procedure.
void CALLBACK SweepThreadWindows(HWND, UINT, UINT_PTR, DWORD);
BOOL CALLBACK CaptureOpenDialog(HWND window, LPARAM unused);
INT_PTR CALLBACK ProbeDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Test seam, never set by the program itself: captures read what the
// screen shows over the window (raised, and moved onto the screen when it
// lies off it) instead of PrintWindow's picture, which under Wine holds
// nothing but the window's own background. For pictures to review here.
void UseScreenPixelsForCaptures(bool use);

}  // namespace qbzip
