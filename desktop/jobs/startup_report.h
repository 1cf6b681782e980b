// The record the start-up thread posts to the main window with WM_APP+2 when
// archive extensions are held by other programs. Allocated with new by the
// poster; once posted it belongs to the main window, which deletes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qbzip {

inline constexpr unsigned int kStartupReportMessageOffset = 2;  // WM_APP + 2

struct StartupReport {
  std::int32_t kind = 2;  // 2 when posted; 1 would mean nothing to show
  std::wstring firstText;   // empty in every report posted today
  std::wstring secondText;  // empty in every report posted today
  std::vector<std::wstring> heldExtensions;     // default program is another program's
  std::vector<std::wstring> blockedExtensions;  // of those, the ones Windows will not let us change
};

}  // namespace qbzip
