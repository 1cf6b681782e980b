// The default-app banner's wording for a start-up report, and what the
// worker's result turns into (status text, marking the question asked, the
// default-apps page), in the Korean source texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/window/default_app_banner_text.h"

namespace {

using Extensions = std::vector<std::wstring>;

// The first list is always named in the message. The second only decides the ending and the
// button: one blocked extension out of three is enough to switch from setting the default to
// opening the Windows page.
TEST(DefaultAppBannerText, WordingWithAndWithoutBlockedExtensions) {
  const qbzip::BannerWording free = qbzip::DefaultAppBannerWording({L".zip", L".7z"}, {});
  EXPECT_EQ(free.message,
            L".zip \u00B7 .7z 은(는) 다른 프로그램이 쥐고 있습니다. "
            L"Quorbit Zip 으로 바꾸시겠습니까? (Windows 권한 확인 창이 뜰 수 있습니다)");
  EXPECT_STREQ(free.acceptLabel, L"기본 프로그램으로 설정");

  const qbzip::BannerWording blocked = qbzip::DefaultAppBannerWording({L".zip", L".rar", L".7z"}, {L".zip"});
  EXPECT_EQ(blocked.message,
            L".zip \u00B7 .rar \u00B7 .7z 은(는) 다른 프로그램이 쥐고 있습니다. "
            L"Windows 11 은 이 연결을 프로그램이 바꾸지 못하게 막아 두었습니다 — Windows 기본 앱 화면을 열어 드릴 "
            L"테니 Quorbit Zip 을 골라 주십시오.");
  EXPECT_STREQ(blocked.acceptLabel, L"Windows 기본 앱 화면 열기");

  // The separator goes between names only, so an empty list gives empty text and a single name
  // stands alone.
  EXPECT_EQ(qbzip::JoinedExtensions({}), L"");
  EXPECT_EQ(qbzip::JoinedExtensions({L".gz"}), L".gz");
}

// The list of extensions actually set decides first. If it has entries, the status names them, the
// question is marked as asked and no page opens. Otherwise the page opens, the question stays
// unmarked, and the text depends on whether anything is blocked.
TEST(DefaultAppBannerText, ResultOutcomes) {
  const std::wstring pick = L"Windows 기본 앱 화면에서 Quorbit Zip 을 골라 주십시오.";
  const std::wstring failed = L"설정하지 못했습니다. Windows 기본 앱 화면에서 직접 골라 주십시오.";
  const struct {
    const char* what;
    // Blocking known from the start-up report, passed separately because the worker's result can
    // come back empty. Either source is enough for the "pick" text.
    bool blockedKnown;
    bool ok;
    Extensions set;
    Extensions blocked;
    std::wstring status;
    bool markAsked;
    bool openPage;
  } cases[] = {
      {"set two", false, true, {L".zip", L".7z"}, {}, L"기본 압축 프로그램으로 설정했습니다 (.zip \u00B7 .7z)", true,
       false},
      {"set some, others blocked: still counts as set", false, true, {L".zip"}, {L".rar"},
       L"기본 압축 프로그램으로 설정했습니다 (.zip)", true, false},
      {"ok flag ignored: the list decides", false, false, {L".zip"}, {}, L"기본 압축 프로그램으로 설정했습니다 (.zip)",
       true, false},
      {"nothing set, Windows blocks", false, false, {}, {L".zip"}, pick, false, true},
      {"nothing set, blocked known from the report (empty result)", true, false, {}, {}, pick, false, true},
      {"nothing set, nothing blocked (missing slots)", false, false, {}, {}, failed, false, true},
      {"ok but empty", false, true, {}, {}, failed, false, true},
  };
  for (const auto& c : cases) {
    qbzip::DefaultAppResult result;
    result.ok = c.ok;
    result.extensions = c.set;
    result.blockedExtensions = c.blocked;
    const qbzip::DefaultAppOutcome outcome = qbzip::DefaultAppResultOutcome(c.blockedKnown, result);
    EXPECT_EQ(outcome.statusText, c.status) << c.what;
    EXPECT_EQ(outcome.markAsked, c.markAsked) << c.what;
    EXPECT_EQ(outcome.openDefaultApps, c.openPage) << c.what;
  }
}

}  // namespace
