// The update manifest: a first line "QBUPD1 " + the Base64 Ed25519 signature
// of the body, then the JSON body naming, per app id, the newest version,
// the lowest version still allowed to run, the installer's download key,
// SHA-256 and size. Reading it touches nothing outside its arguments; the
// updater fetches the bytes, supplies the built-in key and logs the code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qbzip {

// The own app id's entry; filled only when ReadManifest returns 0.
struct UpdateEntry {
  std::string latest;
  std::string min_supported;
  std::string key;     // app id, "/", installer name
  std::string sha256;  // 64 lower-case hex digits
  std::int64_t size = 0;
};

enum ManifestError : int {
  kManifestOk = 0,
  kManifestBadFormat = 1,
  kManifestBadSignature = 2,
  kManifestBadJson = 3,
  kManifestNoApp = 4,
  kManifestBadEntry = 5,
};

using Ed25519PublicKey = std::array<unsigned char, 32>;

// Checks and reads the manifest; on any code but 0 the entry is empty.
int ReadManifest(const unsigned char* bytes, std::size_t length, const Ed25519PublicKey& key,
                 const std::string& appId, UpdateEntry& entry);
// The same without the final clearing: on a late failure fields may stay set.
int ParseSignedManifest(const unsigned char* bytes, std::size_t length, const Ed25519PublicKey& key,
                        const std::string& appId, UpdateEntry& entry);
// "ok", "bad-format", "bad-manifest-sig", "bad-json", "no-app", "bad-entry";
// "?" for any other code.
const char* ManifestErrorName(int code);

// Standard Base64 with "=" padding only at the end; empty decodes to nothing.
bool DecodeBase64(const std::string& text, std::vector<unsigned char>& bytes);
bool IsLowerHex64(const std::string& text);

// Three dot-separated parts of 1 to 6 digits each, with the "mac-" prefix
// exactly when `mac` is set.
bool ParseVersion(const std::string& text, bool mac, std::int32_t parts[3]);
// -1 lower, 0 equal, 1 higher, -2 when either is malformed.
int CompareVersions(const std::string& a, const std::string& b, bool mac);

// The configured update host, or it with one "www." in front; byte for byte.
bool IsUpdateHost(const std::string& host);

}  // namespace qbzip
