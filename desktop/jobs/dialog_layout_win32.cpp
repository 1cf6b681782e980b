// AutoLayoutDialog: collects and measures a dialog's controls, lets
// PlanDialogLayout (dialog_layout.cpp) place them and applies the plan.
#include <vector>

#include "catalogue/translator.h"
#include "desktop/jobs/dialog_frame.h"
#include "desktop/jobs/dialog_layout.h"
#include "desktop/jobs/prompts.h"

namespace qbzip {
namespace {

// Longer text is cut by GetWindowTextW, so only its first 1024 characters are measured.
constexpr int kMaxText = 1024;

// One control as found. Its place in the collected vector becomes the `source` index of the layout
// copy, and its rectangle stays the original one, so the vector must not be reordered once the
// copies are made.
struct Collected {
  HWND handle;
  LayoutControl control;
  std::wstring text;
};

// The control's text drawn in its own font: on one line, or wrapped at a
// width. Statics wrap and hide "&" the way they draw.
class TextMeter {
 public:
  explicit TextMeter(HWND control) : control_(control), dc_(GetDC(control)) {
    // A null answer means the control uses the system font; the device context then keeps the font
    // it came with.
    const auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    if (dc_ != nullptr && font != nullptr) previous_ = SelectObject(dc_, font);
  }
  ~TextMeter() {
    if (dc_ == nullptr) return;
    // The control's font must not stay selected when the context goes back, so the previous one is
    // put back first.
    if (previous_ != nullptr) SelectObject(dc_, previous_);
    ReleaseDC(control_, dc_);
  }
  // A copy would release the same device context a second time.
  TextMeter(const TextMeter&) = delete;
  TextMeter& operator=(const TextMeter&) = delete;

  // DT_CALCRECT draws nothing and only sizes the rectangle. With DT_SINGLELINE the right edge
  // moves out to the text, so a starting width of 0 is enough; with DT_WORDBREAK the width is
  // given and the height grows. Without a device context the result is the given width and height
  // 0.
  SIZE Measure(const std::wstring& text, UINT flags, int width) const {
    RECT rect = {0, 0, width, 0};
    if (dc_ != nullptr) DrawTextW(dc_, text.c_str(), static_cast<int>(text.size()), &rect, flags | DT_CALCRECT);
    return {rect.right - rect.left, rect.bottom - rect.top};
  }

 private:
  HWND control_;
  HDC dc_;
  HGDIOBJ previous_ = nullptr;
};

// Gives 0 for anything but a static, so the "&" of a button marks its access key and adds no
// width.
UINT StaticTextFlags(const LayoutControl& control) {
  if (!IsClass(control.className, L"Static")) return 0;
  UINT flags = DT_EXPANDTABS;
  if (control.style & SS_NOPREFIX) flags |= DT_NOPREFIX;
  if (control.style & SS_EDITCONTROL) flags |= DT_EDITCONTROL;
  return flags;
}

struct CollectContext {
  HWND dialog;
  std::vector<Collected>* controls;
};

// EnumChildWindows also goes down into the children of controls, hence the test for a direct
// child. Returning TRUE keeps the enumeration going.
BOOL CALLBACK CollectOne(HWND child, LPARAM param) {
  auto* context = reinterpret_cast<CollectContext*>(param);
  Collected item{child, {}, {}};
  LayoutControl& control = item.control;
  wchar_t className[64] = {};
  GetClassNameW(child, className, 64);
  control.className = className;
  control.style = static_cast<std::uint32_t>(GetWindowLongPtrW(child, GWL_STYLE));
  control.id = GetDlgCtrlID(child);
  // GA_PARENT gives the real parent, where GetParent could give an owner.
  const HWND parent = GetAncestor(child, GA_PARENT);
  control.directChild = parent == context->dialog;
  // The style bit, not IsWindowVisible: dialogs are laid out before they show.
  control.visible = (control.style & WS_VISIBLE) != 0;
  const RECT rect = ChildRectInParent(child);
  control.rect = {rect.left, rect.top, rect.right, rect.bottom};
  wchar_t text[kMaxText + 1] = {};
  GetWindowTextW(child, text, kMaxText + 1);
  item.text = text;
  control.hasText = !item.text.empty();
  control.textHasLineFeed = item.text.find(L'\n') != std::wstring::npos;
  // A control without text keeps width and line height 0.
  if (control.hasText) {
    TextMeter meter(child);
    const UINT flags = StaticTextFlags(control);
    control.textWidth = meter.Measure(item.text, flags | DT_SINGLELINE, 0).cx;
    control.lineHeight = meter.Measure(L"Ag", DT_SINGLELINE, 0).cy;
  }
  context->controls->push_back(std::move(item));
  return TRUE;
}

}  // namespace

void AutoLayoutDialog(HWND window, std::int32_t margin) {
  std::vector<Collected> collected;
  CollectContext context{window, &collected};
  EnumChildWindows(window, CollectOne, reinterpret_cast<LPARAM>(&context));

  if (IsRightToLeft()) {
    for (const Collected& item : collected) {
      const std::wstring& name = item.control.className;
      if (!IsClass(name, L"Static") && !IsClass(name, L"Button") && !IsClass(name, L"Edit")) continue;
      // A mirrored parent reads right to left already; there the style
      // would turn its children back to left to right.
      if (GetWindowLongPtrW(GetAncestor(item.handle, GA_PARENT), GWL_EXSTYLE) & WS_EX_LAYOUTRTL) continue;
      const LONG_PTR exStyle = GetWindowLongPtrW(item.handle, GWL_EXSTYLE);
      SetWindowLongPtrW(item.handle, GWL_EXSTYLE, exStyle | WS_EX_RTLREADING);
    }
  }

  std::vector<LayoutControl> controls;
  for (std::size_t i = 0; i < collected.size(); ++i) {
    // The layout gets copies, so `collected` keeps the old rectangles to compare with. The plan
    // comes back in another order, and `source` leads each entry to its window.
    controls.push_back(collected[i].control);
    controls.back().source = i;
  }
  const UINT dpi = WindowDpi(window);
  RECT client;
  GetClientRect(window, &client);
  DialogMetrics metrics;
  metrics.clientWidth = client.right - client.left;
  metrics.margin = ScaleToDpi(margin, dpi);
  metrics.checkMarkWidth = GetSystemMetricsForDpi(SM_CXMENUCHECK, dpi);
  metrics.labelAllowance = ScaleToDpi(2, dpi);
  metrics.buttonAllowance = ScaleToDpi(16, dpi);
  const DialogLayoutPlan plan =
      PlanDialogLayout(std::move(controls), metrics, [&](const LayoutControl& control, std::int32_t width) {
        const Collected& item = collected[control.source];
        TextMeter meter(item.handle);
        return static_cast<std::int32_t>(
            meter.Measure(item.text, StaticTextFlags(control) | DT_WORDBREAK, width).cy);
      });

  for (const LayoutControl& control : plan.controls) {
    const Collected& item = collected[control.source];
    // Controls the plan left in place are not touched.
    if (control.rect == item.control.rect) continue;
    SetWindowPos(item.handle, nullptr, control.rect.left, control.rect.top, control.rect.Width(),
                 control.rect.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // The frame stays the same, so growing the outer window by these amounts grows the client area
  // equally. An extra width of 31 moves the left edge 15 to the left and the right edge 16 to the
  // right.
  if (plan.extraWidth > 0 || plan.verticalGrowth > 0) {
    RECT outer;
    GetWindowRect(window, &outer);
    SetWindowPos(window, nullptr, outer.left - plan.MoveLeft(), outer.top - plan.MoveUp(),
                 outer.right - outer.left + plan.extraWidth, outer.bottom - outer.top + plan.verticalGrowth,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

}  // namespace qbzip
