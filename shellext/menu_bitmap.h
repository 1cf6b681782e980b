// The small picture beside every entry of the classic menu: the desktop
// program's own icon (else the library's icon resource 1) drawn into a
// 32-bit bitmap. The module owns the one cached bitmap; menus only
// reference it.
#pragma once

#include <windows.h>

namespace qbshell {

// The cached bitmap for the current program file and icon size, built when
// needed; null when no icon is available.
HBITMAP MenuBitmap();

// At process detach, under the bitmap lock.
void DeleteCachedMenuBitmap();

}  // namespace qbshell
