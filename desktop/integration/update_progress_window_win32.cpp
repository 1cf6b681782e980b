/*
 * Builds and runs the updater's progress window around one shared UpdProgressState.
 * CreateUpdProgress fills the state and must run on a thread that pumps messages, since progress
 * arrives as posted messages that UpdProgressWndProc hands to ShowProgress. Cancelling only raises
 * a flag for the download side to read; the window stays until CloseUpdProgress.
 * SwitchUpdProgressToInstalling turns the same window into a waiting display. Control handles may
 * be null, so they are tested before use.
 */
#include "desktop/integration/update_progress_window.h"

#include <commctrl.h>

#include <string>

#include "catalogue/translator.h"
#include "desktop/integration/update_progress_rules.h"
#include "desktop/jobs/app_icons.h"

namespace qbzip {

namespace {

// The id travels in the menu parameter, as Windows expects for child windows, and comes back in
// the low word of WM_COMMAND's wParam.
HWND MakeControl(HWND parent, const wchar_t* className, const wchar_t* text, DWORD style, const UpdBox& box, int id) {
  return CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, box.left, box.top, box.width, box.height,
                         parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr),
                         nullptr);
}

// Starts from the system's message font, then puts in the given height and the UI's own face. The
// caller owns the result; CloseUpdProgress deletes it.
HFONT MakeFont(int height) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  LOGFONTW font = metrics.lfMessageFont;
  font.lfHeight = height;
  lstrcpynW(font.lfFaceName, UiFontFace(), LF_FACESIZE);
  return CreateFontIndirectW(&font);
}

// Time counts from CreateUpdProgress, so the speed behind the time left is an average that
// includes any wait before the first bytes.
void ShowProgress(WPARAM receivedKiB, LPARAM totalKiB) {
  UpdProgressState& state = UpdProgress();
  const UpdProgressView view = DescribeUpdProgress(static_cast<std::uint64_t>(receivedKiB),
                                                   static_cast<std::int64_t>(totalKiB),
                                                   GetTickCount64() - state.startTick);
  if (view.moveBar && state.bar != nullptr) SendMessageW(state.bar, PBM_SETPOS, view.barPosition, 0);
  const std::wstring text =
      view.withTimeLeft
          ? FormatTranslated(L"새 판을 받는 중입니다 — %.1f / %.1f MB · 남은 시간 약 %d초", view.receivedMegabytes,
                             view.totalMegabytes, view.secondsLeft)
          : FormatTranslated(L"새 판을 받는 중입니다 — %.1f MB", view.receivedMegabytes);
  SetUpdProgressLabel(text.c_str());
}

}  // namespace

UpdProgressState& UpdProgress() {
  static UpdProgressState state;
  return state;
}

void SetUpdProgressLabel(const wchar_t* text) {
  if (UpdProgress().label != nullptr) SetWindowTextW(UpdProgress().label, text);
}

void SwitchUpdProgressToInstalling() {
  UpdProgressState& state = UpdProgress();
  SetUpdProgressLabel(Translate(L"설치하는 중입니다… 끝나면 프로그램이 다시 열립니다."));
  if (state.cancelButton != nullptr) ShowWindow(state.cancelButton, SW_HIDE);
  if (state.bar != nullptr) {
    SendMessageW(state.bar, PBM_SETMARQUEE, TRUE, 30);
    // The bar was created without PBS_MARQUEE, and the moving display needs that style. It is
    // added to the existing control here, and the message that follows starts the animation with
    // 30 ms between steps.
    SetWindowLongPtrW(state.bar, GWL_STYLE, GetWindowLongPtrW(state.bar, GWL_STYLE) | PBS_MARQUEE);
    SendMessageW(state.bar, PBM_SETMARQUEE, TRUE, 30);
  }
  // Hiding an enabled button leaves it enabled, so without this flag the close box would still
  // send the cancel command.
  state.noCancel.store(true);
}

LRESULT CALLBACK UpdProgressWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  UpdProgressState& state = UpdProgress();
  switch (message) {
    case WM_CLOSE:
      // Never destroys itself: the close box is the cancel button while it
      // can be pressed, and nothing otherwise.
      if (!state.noCancel.load() && state.cancelButton != nullptr && IsWindowEnabled(state.cancelButton))
        SendMessageW(window, WM_COMMAND, MAKEWPARAM(kUpdCancelId, BN_CLICKED), 0);
      return 0;
    case WM_COMMAND:
      if (LOWORD(wParam) == kUpdCancelId) {
        // The download thread only sees this flag. Disabling the button then makes a second click
        // or the close box do nothing more.
        state.cancelRequested.exchange(true);
        if (state.cancelButton != nullptr) EnableWindow(state.cancelButton, FALSE);
        SetUpdProgressLabel(Translate(L"업데이트를 멈추는 중입니다…"));
      }
      return 0;
    case kDownloadProgressMessage:
      ShowProgress(wParam, lParam);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

void CreateUpdProgress(const wchar_t* productName, bool required) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = UpdProgressWndProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kUpdProgressClass;
  LoadAppIcons(windowClass);
  RegisterClassExW(&windowClass);  // fails harmlessly when it exists

  UpdProgressState& state = UpdProgress();
  state.noCancel.store(required);
  state.startTick = GetTickCount64();
  const int dpi = static_cast<int>(GetDpiForSystem());
  // These values stay in use when the work area cannot be read.
  RECT work{0, 0, 800, 600};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const UpdBox box = UpdProgressWindowBox(dpi, work.left, work.top, work.right, work.bottom);
  const std::wstring title = FormatTranslated(L"%ls — 업데이트", productName);
  // Mirrored in a right-to-left language, like every other window.
  const DWORD exStyle = WS_EX_TOPMOST | WS_EX_DLGMODALFRAME | (IsRightToLeft() ? WS_EX_LAYOUTRTL : 0);
  HWND window = CreateWindowExW(exStyle, kUpdProgressClass, title.c_str(),
                                WS_POPUP | WS_CAPTION | WS_SYSMENU, box.left, box.top, box.width, box.height, nullptr,
                                nullptr, instance, nullptr);
  // The update can go on without a window: the label and closing functions accept the null
  // handles.
  if (window == nullptr) return;
  state.window.store(window);
  RECT client{};
  GetClientRect(window, &client);
  // Measured after creation, because the frame takes part of the outer width and the controls are
  // placed inside it.
  const UpdProgressControls places = UpdProgressControlBoxes(dpi, client.right - client.left);
  state.font = MakeFont(places.fontHeight);
  state.label = MakeControl(window, L"STATIC", Translate(L"새 판을 확인하는 중입니다…"), SS_NOPREFIX, places.label, 0);
  state.bar = MakeControl(window, PROGRESS_CLASSW, L"", 0, places.bar, 0);
  // Matches barPosition, which counts thousandths; the control's default range ends at 100.
  if (state.bar != nullptr) SendMessageW(state.bar, PBM_SETRANGE32, 0, 1000);
  state.cancelButton =
      required ? nullptr : MakeControl(window, L"BUTTON", Translate(L"취소"), 0, places.cancel, kUpdCancelId);
  for (HWND control : {state.label, state.cancelButton})
    if (control != nullptr) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(state.font), TRUE);
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
}

void CloseUpdProgress() {
  UpdProgressState& state = UpdProgress();
  // The handle is taken out first, so the download thread reads null before the window is gone.
  // Destroying the window takes its child controls along; the font goes after them because they
  // use it without owning it.
  if (HWND window = state.window.exchange(nullptr)) DestroyWindow(window);
  if (state.font != nullptr) DeleteObject(state.font);
  state.label = state.bar = state.cancelButton = nullptr;
  state.font = nullptr;
}

}  // namespace qbzip
