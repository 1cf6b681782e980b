#include "desktop/jobs/progress_window.h"

#include <commctrl.h>

#include <atomic>
#include <memory>

#include "catalogue/translator.h"
#include "desktop/jobs/dialog_frame.h"
#include "desktop/jobs/prompts.h"

namespace qbzip {
namespace {

constexpr wchar_t kProgressClass[] = L"QBZipProgress";
constexpr int kCancelId = 2;

std::int32_t busyCount = 0;

// The window's user data: a heap cell holding the address of the cancel byte
// (or null), freed at WM_NCDESTROY.
using CancelCell = unsigned char*;

void RequestCancel(HWND window) {
  auto* cell = reinterpret_cast<CancelCell*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (cell != nullptr && *cell != nullptr) std::atomic_ref<unsigned char>(**cell).exchange(1);
}

// Dispatches what the thread's queue holds. Tab and Esc get no dialog
// meaning here. A quit message is put back and ends this pass, so the loop
// that owns it still sees it once the job is over.
void DispatchPendingMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace

LRESULT CALLBACK ProgressWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      return KeepCreateParam(window, lParam);
    case WM_CLOSE:
      // Closing asks the job to stop; the window stays until the job closes it.
      RequestCancel(window);
      return 0;
    case WM_COMMAND:
      if (LOWORD(wParam) == kCancelId) RequestCancel(window);
      return 0;
    case WM_CTLCOLORSTATIC:
      return StaticOnWindowColour(wParam);
    case WM_NCDESTROY:
      delete reinterpret_cast<CancelCell*>(GetWindowLongPtrW(window, GWLP_USERDATA));
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

ProgressWindow::ProgressWindow(const std::wstring& title, unsigned char* cancel, HWND owner)
    : cancelFlag(cancel), countsAsBusy(true) {
  ++busyCount;
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  auto cell = std::make_unique<CancelCell>(cancelFlag);
  RegisterJobWindowClass(kProgressClass, ProgressWndProc);

  const HWND parent = OwnerWindow(owner);
  // Built hidden, sized for its monitor's DPI, shown once complete.
  window = CreateWindowExW(JobWindowExStyle(parent), kProgressClass, title.c_str(),
                           WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT, CW_USEDEFAULT, 460, 150, parent,
                           nullptr, GetModuleHandleW(nullptr), cell.get());
  if (window == nullptr) return;
  cell.release();  // the window owns it now
  const UINT dpi = WindowDpi(window);
  SetWindowPos(window, nullptr, 0, 0, ScaleToDpi(460, dpi), ScaleToDpi(150, dpi),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  font = CreateUiFont(14, dpi);
  // The text is a file name more often than not: no "&" mnemonics, an
  // ellipsis where it does not fit.
  label = CreateChild(window, L"STATIC", L"", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, 16, 12, 412, 20, 0, font,
                      dpi);
  bar = CreateChild(window, PROGRESS_CLASSW, L"", 0, 16, 40, 412, 16, 0, nullptr, dpi);
  CreateChild(window, L"BUTTON", Translate(L"취소"), BS_PUSHBUTTON | WS_TABSTOP, 348, 68, 80, 26, kCancelId, font,
              dpi);
  AutoLayoutDialog(window, 8);
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
}

ProgressWindow::~ProgressWindow() { CloseProgress(); }

void ProgressWindow::SetProgress(const std::wstring& text, std::int32_t percent) {
  if (window == nullptr) return;
  SetWindowTextW(label, text.c_str());
  const LONG_PTR style = GetWindowLongPtrW(bar, GWL_STYLE);
  if (percent < 0) {
    if ((style & PBS_MARQUEE) == 0) {
      SetWindowLongPtrW(bar, GWL_STYLE, style | PBS_MARQUEE);
      SendMessageW(bar, PBM_SETMARQUEE, TRUE, 0);
    }
  } else {
    if ((style & PBS_MARQUEE) != 0) {
      SendMessageW(bar, PBM_SETMARQUEE, FALSE, 0);
      // Without the style the bar draws its position again.
      SetWindowLongPtrW(bar, GWL_STYLE, style & ~static_cast<LONG_PTR>(PBS_MARQUEE));
    }
    SendMessageW(bar, PBM_SETRANGE32, 0, 100);
    SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
  }
  DispatchPendingMessages();
}

void ProgressWindow::CloseProgress() {
  if (window != nullptr) {
    DestroyWindow(window);
    window = nullptr;
    label = nullptr;
    bar = nullptr;
  }
  if (font != nullptr) {
    DeleteObject(font);
    font = nullptr;
  }
  if (countsAsBusy) {
    countsAsBusy = false;
    --busyCount;
  }
}

void PumpProgressMessages(ProgressWindow& progress) {
  if (progress.window != nullptr) DispatchPendingMessages();
}

std::function<bool()> ProgressCancelTest(ProgressWindow& progress) {
  return [&progress]() {
    PumpProgressMessages(progress);
    return progress.cancelFlag != nullptr && std::atomic_ref<unsigned char>(*progress.cancelFlag).load() != 0;
  };
}

std::int32_t ProgressPercent(std::int64_t i, std::int64_t n) {
  if (n <= 0) return -1;
  return static_cast<std::int32_t>(i * 100 / n);
}

std::int32_t& IsBusy() { return busyCount; }

}  // namespace qbzip
