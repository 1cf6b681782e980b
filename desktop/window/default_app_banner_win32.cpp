#include "desktop/window/default_app_banner.h"

#include <commctrl.h>

#include <memory>

#include "catalogue/translator.h"
#include "desktop/jobs/operations_table.h"
#include "desktop/window/default_app_banner_text.h"
#include "desktop/window/main_window.h"

namespace qbzip {

namespace {

constexpr DWORD kWorkerWaitMs = 30000;

void ShowBannerControls(const MainWindowState& state, int show) {
  for (HWND control : {state.bannerText, state.bannerAccept, state.bannerLater}) {
    if (control != nullptr) ShowWindow(control, show);
  }
}

void RelayoutWithBanner(MainWindowState& state) {
  LayoutMainWindow(state);
  InvalidateRect(state.window, nullptr, TRUE);
}

void SetStatusText(const MainWindowState& state, const wchar_t* text) {
  if (state.status != nullptr) SendMessageW(state.status, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(text));
}

void MarkDefaultAsked() {
  if (Operations().markAsked != nullptr) Operations().markAsked(L"default");
}

}  // namespace

void ShowDefaultAppBanner(MainWindowState& state, const StartupReport& report) {
  if (report.kind == 1) return;  // nothing to show
  state.heldExtensions = report.heldExtensions;
  state.blockedExtensions = report.blockedExtensions;
  const BannerWording wording = DefaultAppBannerWording(state.heldExtensions, state.blockedExtensions);
  state.bannerKind = kDefaultAppBanner;
  SetWindowTextW(state.bannerText, wording.message.c_str());
  SetWindowTextW(state.bannerAccept, wording.acceptLabel);
  ShowBannerControls(state, SW_SHOW);
  RelayoutWithBanner(state);  // the layout now reserves the banner row
}

void HideBanner(MainWindowState& state) {
  state.bannerKind = kNoBanner;
  ShowBannerControls(state, SW_HIDE);
  RelayoutWithBanner(state);
}

void OnBannerAccept(MainWindowState& state) {
  const std::int32_t kind = state.bannerKind;
  const bool blockedKnown = !state.blockedExtensions.empty();
  HideBanner(state);
  if (kind != kDefaultAppBanner) return;
  // One worker at a time: the previous one may still run the script. One
  // that is still busy after 30 s is left to itself.
  if (DefaultWorkerThread) {
    WaitForSingleObject(DefaultWorkerThread.get(), kWorkerWaitMs);
    DefaultWorkerThread.reset();
  }
  DefaultWorkerThread.reset(
      CreateThread(nullptr, 0, SetDefaultWorker, blockedKnown ? reinterpret_cast<void*>(1) : nullptr, 0, nullptr));
  if (!DefaultWorkerThread) {
    // No worker: as if it had changed nothing.
    OnDefaultAppResult(state, blockedKnown, DefaultAppResult{});
    return;
  }
  SetStatusText(state, Translate(L"기본 압축 프로그램으로 설정하는 중…"));
}

void OnBannerLater(MainWindowState& state) {
  HideBanner(state);
  MarkDefaultAsked();
}

bool PostDefaultAppResult(HWND mainWindow, bool blockedKnown, std::unique_ptr<DefaultAppResult> result) {
  if (mainWindow == nullptr) return false;
  if (!PostMessageW(mainWindow, kDefaultAppResultMessage, blockedKnown ? 1 : 0,
                    reinterpret_cast<LPARAM>(result.get())))
    return false;
  result.release();  // the window's now
  return true;
}

DWORD WINAPI SetDefaultWorker(void* blockedKnown) {
  // Touches no window and no window state: it fills its own record and
  // posts it (may block for minutes while the default-archiver script runs).
  auto result = std::make_unique<DefaultAppResult>();
  if (Operations().registerAssociations != nullptr) *result = Operations().registerAssociations();
  PostDefaultAppResult(ActiveMainWindow(), blockedKnown != nullptr, std::move(result));
  return 0;
}

void OnDefaultAppResult(MainWindowState& state, bool blockedKnown, const DefaultAppResult& result) {
  const DefaultAppOutcome outcome = DefaultAppResultOutcome(blockedKnown, result);
  if (outcome.markAsked) MarkDefaultAsked();
  SetStatusText(state, outcome.statusText.c_str());
  if (outcome.openDefaultApps && Operations().openDefaultAppsSettings != nullptr)
    Operations().openDefaultAppsSettings();
}

}  // namespace qbzip
