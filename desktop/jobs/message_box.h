// The program's message boxes, in the reading order of the chosen language.
#pragma once

#include <windows.h>

#include <string>

namespace qbzip {

// MessageBoxW; in Arabic and Persian the text reads right to left and is
// right-aligned (MB_RTLREADING | MB_RIGHT), as the program's windows are
// mirrored. Without them Windows lays an Arabic text out left to right, its
// closing punctuation on the wrong side.
int ShowMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags);

}  // namespace qbzip
