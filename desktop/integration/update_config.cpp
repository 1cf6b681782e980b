/*
 * Builds the configured and the release update settings from macros, once each on first use, and
 * compares them to tell a test build from a release.
 */
#include "desktop/integration/update_config.h"

#include "update_config_values.h"

namespace qbzip {

namespace {

// Strings are compared exactly, so a thumbprint in another letter case already counts as
// different. A field added to UpdateSettings has to be added here too, or a build that changes it
// would pass as a release.
bool SameSettings(const UpdateSettings& a, const UpdateSettings& b) {
  return a.host == b.host && a.port == b.port && a.publicKeyBase64 == b.publicKeyBase64 &&
         a.signerThumbprint == b.signerThumbprint &&
         a.signerOrganisation == b.signerOrganisation &&
         a.signerRegistrationNumber == b.signerRegistrationNumber &&
         a.signerIssuer == b.signerIssuer;
}

}  // namespace

const UpdateSettings& BuiltUpdateSettings() {
  // The values follow the member order of UpdateSettings; two swapped strings would still compile.
  static const UpdateSettings settings{QB_UPD_BUILT_HOST,       QB_UPD_BUILT_PORT,
                                       QB_UPD_BUILT_PUBKEY,     QB_UPD_BUILT_SIGNER_THUMBPRINT,
                                       QB_UPD_BUILT_SIGNER_ORG, QB_UPD_BUILT_SIGNER_REGNO,
                                       QB_UPD_BUILT_SIGNER_ISSUER};
  return settings;
}

const UpdateSettings& ReleaseUpdateSettings() {
  static const UpdateSettings settings{QB_UPD_RELEASE_HOST,       QB_UPD_RELEASE_PORT,
                                       QB_UPD_RELEASE_PUBKEY,     QB_UPD_RELEASE_SIGNER_THUMBPRINT,
                                       QB_UPD_RELEASE_SIGNER_ORG, QB_UPD_RELEASE_SIGNER_REGNO,
                                       QB_UPD_RELEASE_SIGNER_ISSUER};
  return settings;
}

bool IsTestUpdateBuild() { return !SameSettings(BuiltUpdateSettings(), ReleaseUpdateSettings()); }

const std::string& UpdateHost() { return BuiltUpdateSettings().host; }

}  // namespace qbzip
