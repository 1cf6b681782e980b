// The default-app banner's words, apart from any window: what the banner
// says for a start-up report, and what the status bar says (and what else
// happens) when the set-as-default worker's result comes back.
#pragma once

#include <string>
#include <vector>

#include "desktop/integration/system_integration.h"

namespace qbzip {

struct BannerWording {
  std::wstring message;      // the held extensions, then the question
  const wchar_t* acceptLabel = nullptr;  // translated; valid for the process's life
};
// `held`: extensions other programs hold; `blocked`: those Windows protects.
BannerWording DefaultAppBannerWording(const std::vector<std::wstring>& held,
                                      const std::vector<std::wstring>& blocked);

struct DefaultAppOutcome {
  std::wstring statusText;
  bool markAsked = false;        // the default question counts as asked from now on
  bool openDefaultApps = false;  // open the Windows default-apps page
};
// `blockedKnown`: the banner knew of protected extensions when accepted.
DefaultAppOutcome DefaultAppResultOutcome(bool blockedKnown, const DefaultAppResult& result);

// The extensions as the banner and the status bar list them: " · " between.
std::wstring JoinedExtensions(const std::vector<std::wstring>& extensions);

}  // namespace qbzip
