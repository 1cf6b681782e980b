/*
 * Pure arithmetic for the updater's progress window: lengths given at 96 DPI are scaled, and one
 * progress report is turned into the values to show. Nothing here keeps state or calls Windows.
 */
#include "desktop/integration/update_progress_rules.h"

namespace qbzip {

namespace {

// MulDiv(n, dpi, 96): rounded to the nearest, halves away from zero.
int Scale(int length, int dpi) {
  // 14 at 120 DPI is 17.5 and becomes 18; the wide product keeps the multiplication from
  // overflowing int.
  const long long product = static_cast<long long>(length) * dpi;
  return static_cast<int>(product >= 0 ? (product + 48) / 96 : (product - 48) / 96);
}

}  // namespace

UpdBox UpdProgressWindowBox(int dpi, int workLeft, int workTop, int workRight, int workBottom) {
  UpdBox box;
  box.width = Scale(460, dpi);
  box.height = Scale(150, dpi);
  // Adding both edges also centres in a work area that does not start at 0: 100 to 1380 with width
  // 460 gives 510.
  box.left = (workLeft + workRight - box.width) / 2;
  box.top = (workTop + workBottom - box.height) / 2;
  return box;
}

UpdProgressControls UpdProgressControlBoxes(int dpi, int clientWidth) {
  UpdProgressControls controls;
  const int margin = Scale(16, dpi);
  const int inner = clientWidth - Scale(32, dpi);
  controls.label = {margin, Scale(14, dpi), inner, Scale(40, dpi)};
  controls.bar = {margin, Scale(58, dpi), inner, Scale(16, dpi)};
  const int buttonWidth = Scale(96, dpi);
  controls.cancel = {clientWidth - buttonWidth - margin, Scale(84, dpi), buttonWidth, Scale(28, dpi)};
  controls.fontHeight = -Scale(14, dpi);
  return controls;
}

UpdProgressView DescribeUpdProgress(std::uint64_t receivedKiB, std::int64_t totalKiB, std::uint64_t elapsedMs) {
  UpdProgressView view;
  const double received = static_cast<double>(receivedKiB);
  const double total = static_cast<double>(totalKiB);
  if (total > 0) {
    view.moveBar = true;
    view.barPosition = static_cast<int>(received * 1000 / total);
  }
  const double elapsed = static_cast<double>(elapsedMs) / 1000;
  // The first half second yields no speed, so no time left is worked out from so short a sample.
  const double speed = elapsed > 0.5 ? received / elapsed : 0;
  view.receivedMegabytes = received / 1024;
  if (total > 0 && speed > 0) {
    view.withTimeLeft = true;
    view.totalMegabytes = total / 1024;
    // 10240 of 40960 KiB after 5 s is 2048 KiB/s, which leaves 15 s and shows 16; the added second
    // makes up for the cut fraction.
    view.secondsLeft = static_cast<int>((total - received) / speed) + 1;
  }
  return view;
}

}  // namespace qbzip
