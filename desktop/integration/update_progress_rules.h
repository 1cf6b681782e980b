// The updater progress window's sums: its size and control places at a DPI,
// and what a progress report does to the bar and the label. The window
// itself is update_progress_window_win32.cpp.
#pragma once

#include <cstdint>

namespace qbzip {

struct UpdBox {
  int left = 0, top = 0, width = 0, height = 0;
};

// The window's outer size (460 x 150 at 96 DPI).
UpdBox UpdProgressWindowBox(int dpi, int workLeft, int workTop, int workRight, int workBottom);

struct UpdProgressControls {
  UpdBox label, bar, cancel;
  int fontHeight = 0;  // negative: a character height
};
// Places inside a client area `clientWidth` wide.
UpdProgressControls UpdProgressControlBoxes(int dpi, int clientWidth);

// What one progress report (kibibytes received and expected; expected 0 or
// less when unknown) shows, `elapsedMs` after the window opened.
struct UpdProgressView {
  bool moveBar = false;
  int barPosition = 0;          // of 1000
  bool withTimeLeft = false;    // the label with the total and the time left
  double receivedMegabytes = 0;
  double totalMegabytes = 0;
  int secondsLeft = 0;
};
UpdProgressView DescribeUpdProgress(std::uint64_t receivedKiB, std::int64_t totalKiB, std::uint64_t elapsedMs);

}  // namespace qbzip
