#include "desktop/jobs/app_icons.h"

#include <atomic>

namespace qbzip {

namespace {

// Kept for the whole process: every window class of the program shares them.
std::atomic<HICON> largeIcon{nullptr};
std::atomic<HICON> smallIcon{nullptr};

HICON LoadOnce(std::atomic<HICON>& slot, int widthMetric, int heightMetric) {
  HICON icon = slot.load();
  if (icon != nullptr) return icon;
  icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kAppIconResource), IMAGE_ICON,
                                       GetSystemMetrics(widthMetric), GetSystemMetrics(heightMetric),
                                       LR_DEFAULTCOLOR));
  if (icon == nullptr) return nullptr;
  HICON expected = nullptr;
  if (!slot.compare_exchange_strong(expected, icon)) {
    DestroyIcon(icon);  // another thread was first
    return expected;
  }
  return icon;
}

}  // namespace

HICON LoadAppIcons(WNDCLASSEXW& windowClass) {
  windowClass.hIcon = LoadOnce(largeIcon, SM_CXICON, SM_CYICON);
  windowClass.hIconSm = LoadOnce(smallIcon, SM_CXSMICON, SM_CYSMICON);
  return windowClass.hIconSm;
}

}  // namespace qbzip
