/*
 * Turns lists of extensions into translated sentences and keeps no state. The blocked list picks
 * the banner's wording before the change, and the list of extensions that were set picks the
 * outcome after it. Both sentences name their extensions through the same joiner.
 */
#include "desktop/window/default_app_banner_text.h"

#include "catalogue/translator.h"

namespace qbzip {

std::wstring JoinedExtensions(const std::vector<std::wstring>& extensions) {
  std::wstring text;
  for (const std::wstring& extension : extensions) {
    // The separator waits until there is text, so ".zip" and ".7z" give ".zip · .7z", and an empty
    // list gives an empty string.
    if (!text.empty()) text += L" \u00B7 ";
    text += extension;
  }
  return text;
}

BannerWording DefaultAppBannerWording(const std::vector<std::wstring>& held,
                                      const std::vector<std::wstring>& blocked) {
  const bool noBlock = blocked.empty();
  BannerWording wording;
  wording.message = FormatTranslated(L"%ls 은(는) 다른 프로그램이 쥐고 있습니다. ", JoinedExtensions(held).c_str());
  if (noBlock) {
    wording.message += Translate(L"Quorbit Zip 으로 바꾸시겠습니까? (Windows 권한 확인 창이 뜰 수 있습니다)");
    wording.acceptLabel = Translate(L"기본 프로그램으로 설정");
  } else {
    wording.message += Translate(
        L"Windows 11 은 이 연결을 프로그램이 바꾸지 못하게 막아 두었습니다 — Windows 기본 앱 화면을 열어 드릴 테니 "
        L"Quorbit Zip 을 골라 주십시오.");
    wording.acceptLabel = Translate(L"Windows 기본 앱 화면 열기");
  }
  return wording;
}

DefaultAppOutcome DefaultAppResultOutcome(bool blockedKnown, const DefaultAppResult& result) {
  DefaultAppOutcome outcome;
  // The result's ok flag says nothing the lists do not.
  if (!result.extensions.empty()) {
    // One extension set is enough to get here, even if others were blocked.
    outcome.markAsked = true;
    outcome.statusText =
        FormatTranslated(L"기본 압축 프로그램으로 설정했습니다 (%ls)", JoinedExtensions(result.extensions).c_str());
    return outcome;
  }
  // No extension was set: markAsked stays false, and the page opens whichever text follows.
  outcome.openDefaultApps = true;
  if (blockedKnown || !result.blockedExtensions.empty())
    outcome.statusText = Translate(L"Windows 기본 앱 화면에서 Quorbit Zip 을 골라 주십시오.");
  else
    outcome.statusText = Translate(L"설정하지 못했습니다. Windows 기본 앱 화면에서 직접 골라 주십시오.");
  return outcome;
}

}  // namespace qbzip
