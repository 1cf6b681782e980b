// The program's one icon (resource 1) on its window classes.
#pragma once

#include <windows.h>

namespace qbzip {

inline constexpr int kAppIconResource = 1;

// Sets the class's large (SM_CXICON) and small (SM_CXSMICON) icon from
// resource 1; each size is loaded once per process and reused (a failed load
// is retried next time). Returns the small icon.
HICON LoadAppIcons(WNDCLASSEXW& windowClass);

}  // namespace qbzip
