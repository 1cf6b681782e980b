// The arithmetic of AutoLayoutDialog, apart from any window: given every
// control of a dialog with its rectangle, style and measured text, where
// each control goes and how much the window grows. The Win32 side collects
// and measures the controls, calls PlanDialogLayout and applies the plan.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qbzip {

struct LayoutRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  std::int32_t Width() const { return right - left; }
  std::int32_t Height() const { return bottom - top; }
  bool operator==(const LayoutRect&) const = default;
};

// One control as the layout sees it; `rect` is in its parent's client
// coordinates and is what the plan changes.
struct LayoutControl {
  std::wstring className;  // as the system names it: "Static", "Button", "Edit"…
  std::uint32_t style = 0;
  std::int32_t id = 0;
  bool directChild = true;  // a child of the dialog itself, not of one of its controls
  bool visible = true;
  bool hasText = false;
  bool textHasLineFeed = false;
  std::int32_t textWidth = 0;   // the text drawn on one line in the control's font
  std::int32_t lineHeight = 0;  // "Ag" drawn on one line in the control's font
  LayoutRect rect;
  std::size_t source = 0;  // the caller's own index, carried through unchanged
};

// The height of the control's text word-wrapped at `width`.
using WrappedHeight = std::function<std::int32_t(const LayoutControl& control, std::int32_t width)>;

struct DialogLayoutPlan {
  std::vector<LayoutControl> controls;  // in layout order (top, then left), rectangles moved
  std::int32_t extraWidth = 0;          // the window grows by these…
  std::int32_t verticalGrowth = 0;
  // …and its left edge moves left by half the one and its top up by half the
  // other, so it stays centred where it was.
  std::int32_t MoveLeft() const { return extraWidth / 2; }
  std::int32_t MoveUp() const { return verticalGrowth / 2; }
};

struct DialogMetrics {
  std::int32_t clientWidth = 0;     // the dialog's client area before any growth
  std::int32_t margin = 8;          // kept right of the rightmost control
  std::int32_t checkMarkWidth = 13; // a menu check mark (allowance of check boxes and radios)
  std::int32_t labelAllowance = 2;  // text width allowances of labels and push buttons
  std::int32_t buttonAllowance = 16;
};

// Plans the fit: wrapping labels grow downwards and push what is below them;
// other labels and buttons widen to their text and push what is to their
// right on the same row (a right-aligned label takes its whole column along);
// the window grows to hold the rightmost control plus the margin; OK (id 1)
// and Cancel (id 2) end at the right margin. `wrappedHeight` is asked only
// for wrapping labels.
DialogLayoutPlan PlanDialogLayout(std::vector<LayoutControl> controls, const DialogMetrics& metrics,
                                  const WrappedHeight& wrappedHeight);

// Case-blind class name test ("Static", "STATIC").
bool IsClass(const std::wstring& className, const wchar_t* expected);

}  // namespace qbzip
