#include "desktop/jobs/dialog_layout.h"

#include <algorithm>
#include <cstdlib>
#include <cwctype>

namespace qbzip {
namespace {

// Style values of the system's static and button controls (stable since
// the first Win32 releases; spelled out so this file builds anywhere).
constexpr std::uint32_t kStaticTypeMask = 0x1F;
constexpr std::uint32_t kSsLeft = 0x0, kSsCenter = 0x1, kSsRight = 0x2, kSsSimple = 0xB, kSsLeftNoWordWrap = 0xC;
constexpr std::uint32_t kButtonTypeMask = 0xF;
constexpr std::uint32_t kBsCheckBox = 0x2, kBsAutoCheckBox = 0x3, kBsRadioButton = 0x4, kBs3State = 0x5,
                        kBsAuto3State = 0x6, kBsGroupBox = 0x7, kBsAutoRadioButton = 0x9;

constexpr std::int32_t kWrapWidth = 240;        // labels this wide wrap their text
constexpr std::int32_t kUnboundedWidth = 4000;  // wrap width of a label without width
constexpr std::int32_t kColumnSlack = 2;        // edges this close count as aligned

bool IsTextLabel(const LayoutControl& control) {
  if (!IsClass(control.className, L"Static")) return false;
  const std::uint32_t type = control.style & kStaticTypeMask;
  return type == kSsLeft || type == kSsCenter || type == kSsRight || type == kSsSimple || type == kSsLeftNoWordWrap;
}

bool IsButton(const LayoutControl& control) { return IsClass(control.className, L"Button"); }

bool IsGroupBox(const LayoutControl& control) {
  return IsButton(control) && (control.style & kButtonTypeMask) == kBsGroupBox;
}

bool IsRightAlignedLabel(const LayoutControl& control) {
  return IsTextLabel(control) && (control.style & kStaticTypeMask) == kSsRight;
}

bool IsOkOrCancel(const LayoutControl& control) { return control.id == 1 || control.id == 2; }

std::int32_t Allowance(const LayoutControl& control, const DialogMetrics& metrics) {
  if (IsTextLabel(control)) return metrics.labelAllowance;
  switch (control.style & kButtonTypeMask) {
    case kBsCheckBox:
    case kBsAutoCheckBox:
    case kBsRadioButton:
    case kBs3State:
    case kBsAuto3State:
    case kBsAutoRadioButton:
      return metrics.checkMarkWidth + 8;
    default:
      return metrics.buttonAllowance;
  }
}

bool IsWrappingLabel(const LayoutControl& control) {
  if (!IsTextLabel(control) || (control.style & kStaticTypeMask) != kSsLeft || control.lineHeight <= 0) return false;
  return control.rect.Height() >= 2 * control.lineHeight || control.textHasLineFeed ||
         control.rect.Width() >= kWrapWidth;
}

void MoveBy(LayoutRect& rect, std::int32_t dx, std::int32_t dy) {
  rect.left += dx;
  rect.right += dx;
  rect.top += dy;
  rect.bottom += dy;
}

// A wrapping label grows to its wrapped text; whatever starts at or below its
// old bottom moves down with it. Returns the growth.
std::int32_t GrowWrappingLabel(std::vector<LayoutControl>& controls, std::size_t index,
                               const WrappedHeight& wrappedHeight) {
  LayoutControl& label = controls[index];
  const std::int32_t width = label.rect.Width() > 0 ? label.rect.Width() : kUnboundedWidth;
  const std::int32_t measured = wrappedHeight(label, width);
  const std::int32_t growth = measured - label.rect.Height();
  if (growth <= 0) return 0;
  const std::int32_t oldBottom = label.rect.bottom;
  for (std::size_t j = 0; j < controls.size(); ++j) {
    if (j == index || !controls[j].visible) continue;
    if (controls[j].rect.top >= oldBottom - 1) MoveBy(controls[j].rect, 0, growth);
  }
  label.rect.bottom += growth;
  return growth;
}

// A label or button narrower than its text widens, keeping its left edge;
// what lies to its right on the same row moves right by as much. A
// right-aligned label takes the labels of its column along and pushes
// everything right of it, whatever the row. OK and Cancel are not pushed by
// other controls (they are put at the right margin at the end), but one of
// them widening pushes the other, so they never overlap.
void WidenToText(std::vector<LayoutControl>& controls, std::size_t index, const DialogMetrics& metrics) {
  const LayoutControl control = controls[index];
  const std::int32_t needed = control.textWidth + Allowance(control, metrics);
  if (needed <= control.rect.Width()) return;
  const std::int32_t growth = needed - control.rect.Width();
  const std::int32_t oldRight = control.rect.right;
  const bool rightAligned = IsRightAlignedLabel(control);
  for (std::size_t j = 0; j < controls.size(); ++j) {
    LayoutControl& other = controls[j];
    if (!other.directChild || !other.visible) continue;
    const bool sameColumn = rightAligned && std::abs(other.rect.left - control.rect.left) <= kColumnSlack &&
                            std::abs(other.rect.right - oldRight) <= kColumnSlack;
    if (j == index || sameColumn) {
      other.rect.right += growth;
      continue;
    }
    const bool sameRow = other.rect.top < control.rect.bottom && other.rect.bottom > control.rect.top;
    if (!rightAligned && !sameRow) continue;
    if (other.rect.left < oldRight - kColumnSlack) continue;
    if (IsOkOrCancel(other) && !IsOkOrCancel(control)) continue;
    MoveBy(other.rect, growth, 0);
  }
}

}  // namespace

bool IsClass(const std::wstring& className, const wchar_t* expected) {
  std::size_t i = 0;
  for (; i < className.size() && expected[i] != L'\0'; ++i) {
    if (std::towlower(className[i]) != std::towlower(expected[i])) return false;
  }
  return i == className.size() && expected[i] == L'\0';
}

DialogLayoutPlan PlanDialogLayout(std::vector<LayoutControl> controls, const DialogMetrics& metrics,
                                  const WrappedHeight& wrappedHeight) {
  DialogLayoutPlan plan;
  std::stable_sort(controls.begin(), controls.end(), [](const LayoutControl& a, const LayoutControl& b) {
    return a.rect.top != b.rect.top ? a.rect.top < b.rect.top : a.rect.left < b.rect.left;
  });
  plan.controls = std::move(controls);
  std::vector<LayoutControl>& all = plan.controls;

  for (std::size_t i = 0; i < all.size(); ++i) {
    const LayoutControl& control = all[i];
    if (!control.directChild || !control.visible || !control.hasText) continue;
    if (!IsTextLabel(control) && !(IsButton(control) && !IsGroupBox(control))) continue;
    if (IsWrappingLabel(control)) {
      plan.verticalGrowth += GrowWrappingLabel(all, i, wrappedHeight);
      continue;  // a wrapping label is never widened
    }
    if (IsTextLabel(control) && control.rect.Height() < control.lineHeight) {
      // Kept centred on its old middle.
      LayoutRect& rect = all[i].rect;
      rect.top -= (control.lineHeight - control.rect.Height()) / 2;
      rect.bottom = rect.top + control.lineHeight;
    }
    WidenToText(all, i, metrics);
  }

  std::int32_t rightmost = 0;
  for (const LayoutControl& control : all) {
    if (control.directChild && control.visible) rightmost = std::max(rightmost, control.rect.right);
  }
  plan.extraWidth = std::max(0, rightmost + metrics.margin - metrics.clientWidth);

  std::int32_t buttonsRight = 0;
  for (const LayoutControl& control : all) {
    if (control.directChild && IsOkOrCancel(control)) buttonsRight = std::max(buttonsRight, control.rect.right);
  }
  const std::int32_t target = metrics.clientWidth + plan.extraWidth - metrics.margin;
  if (buttonsRight > 0 && buttonsRight != target && (plan.extraWidth > 0 || buttonsRight > target)) {
    for (LayoutControl& control : all) {
      if (control.directChild && IsOkOrCancel(control)) MoveBy(control.rect, target - buttonsRight, 0);
    }
  }
  return plan;
}

}  // namespace qbzip
