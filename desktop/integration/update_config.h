// The updater's build-time configuration: the update host and port, the
// manifest key and the installer signer. The CMake cache variables QB_UPD_*
// set them; their defaults are the release values, and a build in which any
// differs is a test build (which the packaging refuses).
#pragma once

#include <string>

namespace qbzip {

struct UpdateSettings {
  std::string host;              // lower case
  int port = 0;
  std::string publicKeyBase64;   // 44 characters: the 32-byte Ed25519 key
  std::string signerThumbprint;  // SHA-1 of the installer's signing certificate, hex
  std::string signerOrganisation;
  std::string signerRegistrationNumber;
  std::string signerIssuer;
};

// What this build was configured with.
const UpdateSettings& BuiltUpdateSettings();
// The release values, the defaults of the cache variables.
const UpdateSettings& ReleaseUpdateSettings();
// True when any built setting differs from its release value.
bool IsTestUpdateBuild();

// Shorthands for the built settings.
const std::string& UpdateHost();

}  // namespace qbzip
