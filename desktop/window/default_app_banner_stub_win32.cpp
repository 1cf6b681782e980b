// Stand-in: the default-app banner's real code replaces this file.
#include "desktop/window/default_app_banner.h"

namespace qbzip {

void ShowDefaultAppBanner(MainWindowState&, const StartupReport&) {}
void OnBannerAccept(MainWindowState&) {}
void OnBannerLater(MainWindowState&) {}
void HideBanner(MainWindowState&) {}
DWORD WINAPI SetDefaultWorker(void*) { return 0; }
void OnDefaultAppResult(MainWindowState&, bool, const DefaultAppResult&) {}

}  // namespace qbzip
