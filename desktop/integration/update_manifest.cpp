/*
 * Decides whether a fetched update manifest may be used and pulls out the entry for the given app
 * id. ParseSignedManifest works from the outside in: size and magic, the signature line, the
 * Ed25519 check over the raw body, and only then the JSON through ReadBody and ReadApps, with
 * IsValidEntry judging the values last. That order keeps bytes with a wrong signature away from
 * the JSON reader. ReadManifest wraps it and clears the entry on failure. The helpers below keep
 * no state.
 */
#include "desktop/integration/update_manifest.h"

#include <cstring>
#include <map>

#include "desktop/integration/ed25519_check.h"
#include "desktop/integration/mini_json.h"
#include "desktop/integration/update_config.h"

namespace qbzip {

namespace {

// Equal to the magic's length, so the memcmp in ParseSignedManifest cannot read past the buffer.
constexpr std::size_t kMinManifestSize = 7;
constexpr std::size_t kMaxManifestSize = 65536;
constexpr char kMagic[] = "QBUPD1 ";
constexpr std::size_t kMagicSize = 7;
constexpr std::size_t kMaxInstallerNameSize = 81;
constexpr std::int64_t kMaxInstallerSize = 2147483648LL;

// Maps one Base64 character to its six bits, 'a' to 26 and '0' to 52 for instance. "=" gives -1
// like any foreign byte, so DecodeBase64 handles padding before it calls this.
int Base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool EndsWith(const std::string& text, const char* suffix) {
  const std::size_t size = std::strlen(suffix);
  return text.size() >= size && text.compare(text.size() - size, size, suffix) == 0;
}

bool IsAsciiAlnum(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool IsInstallerNameByte(unsigned char c) {
  return IsAsciiAlnum(c) || c == ' ' || c == '-' || c == '.' || c == '_';
}

bool IsMacAppId(const std::string& appId) { return appId.size() >= 4 && EndsWith(appId, "-mac"); }

// Judges the values that ReadApps copied unchecked, so a wrong value gives kManifestBadEntry while
// broken syntax gives kManifestBadJson. An empty text, as left by an absent field, fails here too.
bool IsValidEntry(const UpdateEntry& entry, const std::string& appId) {
  const bool mac = IsMacAppId(appId);
  std::int32_t parts[3];
  if (!ParseVersion(entry.latest, mac, parts) || !ParseVersion(entry.min_supported, mac, parts))
    return false;
  const std::string prefix = appId + "/";
  // For app id "demo" the key "demo/Setup-1.2.exe" leaves the name "Setup-1.2.exe"; a key under
  // another id is refused.
  if (entry.key.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string name = entry.key.substr(prefix.size());
  if (name.empty() || name.size() > kMaxInstallerNameSize) return false;
  if (!EndsWith(name, mac ? ".dmg" : ".exe")) return false;
  if (!IsLowerHex64(entry.sha256)) return false;
  if (entry.size < 1 || entry.size > kMaxInstallerSize) return false;
  if (!IsAsciiAlnum(static_cast<unsigned char>(name[0]))) return false;
  // Slash, backslash and colon do not pass, so the name stays a single path component.
  for (const char c : name)
    if (!IsInstallerNameByte(static_cast<unsigned char>(c))) return false;
  return true;
}

// Reads one "apps" object; `found` carries across "apps" members so that the
// own id given in two of them is refused too.
bool ReadApps(JsonCursor& cursor, const std::string& appId, bool& found, UpdateEntry& entry) {
  if (!JsonExpect(cursor, '{')) return false;
  if (JsonExpect(cursor, '}')) return true;
  std::string id;
  std::map<std::string, std::string> texts;
  std::map<std::string, std::int64_t> integers;
  for (;;) {
    if (!JsonReadString(cursor, id) || !JsonExpect(cursor, ':')) return false;
    // Entries of other apps are parsed as well, so a malformed one refuses the whole manifest.
    if (!JsonReadFlatObject(cursor, texts, integers)) return false;
    if (id == appId) {
      if (found) return false;
      found = true;
      entry.latest = texts["latest"];
      entry.min_supported = texts["min_supported"];
      entry.key = texts["key"];
      entry.sha256 = texts["sha256"];
      // An absent size becomes 0, just below the smallest size IsValidEntry accepts.
      const auto size = integers.find("size");
      entry.size = size == integers.end() ? 0 : size->second;
    }
    if (JsonExpect(cursor, ',')) continue;
    return JsonExpect(cursor, '}');
  }
}

// The body after the signature line: kManifestOk, kManifestBadJson or
// kManifestNoApp; the entry is not validated here.
int ReadBody(const unsigned char* body, std::size_t length, const std::string& appId,
             UpdateEntry& entry) {
  JsonCursor cursor{body, length, 0};
  bool sawVersion = false;
  bool found = false;
  if (!JsonExpect(cursor, '{')) return kManifestBadJson;
  if (!JsonExpect(cursor, '}')) {
    std::string name;
    for (;;) {
      if (!JsonReadString(cursor, name) || !JsonExpect(cursor, ':')) return kManifestBadJson;
      // Only version 1 is read. The member may stand anywhere, so ReadApps can have filled the
      // entry before a wrong version is met.
      if (name == "v") {
        std::int64_t version = 0;
        if (!JsonReadInt(cursor, version) || version != 1) return kManifestBadJson;
        sawVersion = true;
      } else if (name == "apps") {
        if (!ReadApps(cursor, appId, found, entry)) return kManifestBadJson;
      } else if (!JsonSkipValue(cursor, 1)) {
        // Unknown members are skipped and only fail when they cannot be, so added members do not
        // break this reader.
        return kManifestBadJson;
      }
      if (JsonExpect(cursor, ',')) continue;
      if (!JsonExpect(cursor, '}')) return kManifestBadJson;
      break;
    }
  }
  JsonSkipSpace(cursor);
  // Bytes after the closing brace are refused, and so is a body without "v": a bare {} is bad
  // JSON, not a missing app.
  if (cursor.index != cursor.length || !sawVersion) return kManifestBadJson;
  return found ? kManifestOk : kManifestNoApp;
}

}  // namespace

int ParseSignedManifest(const unsigned char* bytes, std::size_t length, const Ed25519PublicKey& key,
                        const std::string& appId, UpdateEntry& entry) {
  entry = UpdateEntry{};
  if (bytes == nullptr || length < kMinManifestSize || length > kMaxManifestSize)
    return kManifestBadFormat;
  if (std::memcmp(bytes, kMagic, kMagicSize) != 0) return kManifestBadFormat;
  const void* lineFeed = std::memchr(bytes, '\n', length);
  if (lineFeed == nullptr) return kManifestBadFormat;
  // The magic holds no line feed, so lineEnd is at least 7 and the subtraction below cannot wrap.
  const std::size_t lineEnd = static_cast<const unsigned char*>(lineFeed) - bytes;
  const std::string signatureText(reinterpret_cast<const char*>(bytes) + kMagicSize,
                                  lineEnd - kMagicSize);
  if (!signatureText.empty() && signatureText.back() == '\r') return kManifestBadFormat;
  std::vector<unsigned char> signature;
  // 64 bytes take 88 Base64 characters, the last two being "=".
  if (!DecodeBase64(signatureText, signature) || signature.size() != 64) return kManifestBadFormat;

  const unsigned char* body = bytes + lineEnd + 1;
  const std::size_t bodySize = length - lineEnd - 1;
  // The signature covers the exact bytes after the first line feed, so even a changed space or
  // line end in the body fails it.
  if (!CheckEd25519Signature(signature.data(), key.data(), body, bodySize))
    return kManifestBadSignature;

  const int read = ReadBody(body, bodySize, appId, entry);
  if (read != kManifestOk) return read;
  return IsValidEntry(entry, appId) ? kManifestOk : kManifestBadEntry;
}

int ReadManifest(const unsigned char* bytes, std::size_t length, const Ed25519PublicKey& key,
                 const std::string& appId, UpdateEntry& entry) {
  const int code = ParseSignedManifest(bytes, length, key, appId, entry);
  // ReadApps may have filled the entry before a later step failed, for example on trailing bytes.
  if (code != kManifestOk) entry = UpdateEntry{};
  return code;
}

const char* ManifestErrorName(int code) {
  switch (code) {
    case kManifestOk: return "ok";
    case kManifestBadFormat: return "bad-format";
    case kManifestBadSignature: return "bad-manifest-sig";
    case kManifestBadJson: return "bad-json";
    case kManifestNoApp: return "no-app";
    case kManifestBadEntry: return "bad-entry";
    default: return "?";
  }
}

bool DecodeBase64(const std::string& text, std::vector<unsigned char>& bytes) {
  bytes.clear();
  if (text.size() % 4 != 0) return false;
  for (std::size_t group = 0; group < text.size(); group += 4) {
    const bool last = group + 4 == text.size();
    int values[4];
    int padding = 0;
    for (int i = 0; i < 4; ++i) {
      const unsigned char c = static_cast<unsigned char>(text[group + i]);
      if (c == '=') {
        // Only the last group's third and fourth places may pad.
        if (!last || i < 2) return false;
        ++padding;
        values[i] = 0;
        continue;
      }
      if (padding > 0) return false;  // data after "="
      values[i] = Base64Value(c);
      if (values[i] < 0) return false;
    }
    // Four six-bit values make 24 bits, cut into three bytes. "TWE=" gives 19, 22, 4 and a padded
    // 0, hence 0x4D and 0x61; the one "=" drops the third byte.
    const unsigned long triple = (static_cast<unsigned long>(values[0]) << 18) |
                                 (static_cast<unsigned long>(values[1]) << 12) |
                                 (static_cast<unsigned long>(values[2]) << 6) |
                                 static_cast<unsigned long>(values[3]);
    bytes.push_back(static_cast<unsigned char>(triple >> 16));
    if (padding < 2) bytes.push_back(static_cast<unsigned char>(triple >> 8));
    if (padding < 1) bytes.push_back(static_cast<unsigned char>(triple));
  }
  return true;
}

bool IsLowerHex64(const std::string& text) {
  if (text.size() != 64) return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool ParseVersion(const std::string& text, bool mac, std::int32_t parts[3]) {
  std::size_t at = 0;
  if (mac) {
    if (text.compare(0, 4, "mac-") != 0) return false;
    at = 4;
  }
  for (int part = 0; part < 3; ++part) {
    if (part > 0) {
      if (at >= text.size() || text[at] != '.') return false;
      ++at;
    }
    std::int32_t value = 0;
    std::size_t digits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // Six digits keep the value at 999999 or less, so the int32 cannot overflow.
      if (++digits > 6) return false;
      value = value * 10 + (text[at] - '0');
      ++at;
    }
    // An empty part fails, as in "1..2", and so does "mac-1.2.3" read without `mac`, since 'm' is
    // no digit.
    if (digits == 0) return false;
    parts[part] = value;
  }
  return at == text.size();
}

int CompareVersions(const std::string& a, const std::string& b, bool mac) {
  std::int32_t left[3];
  std::int32_t right[3];
  if (!ParseVersion(a, mac, left) || !ParseVersion(b, mac, right)) return -2;
  // Compared as numbers, part by part: "1.9.0" is lower than "1.10.0", which a text comparison
  // would turn round.
  for (int i = 0; i < 3; ++i) {
    if (left[i] < right[i]) return -1;
    if (left[i] > right[i]) return 1;
  }
  return 0;
}

bool IsUpdateHost(const std::string& host) {
  const std::string configured = UpdateHost();
  // Whole-string equality, so a longer host that merely ends in the configured one does not match.
  return host == configured || host == "www." + configured;
}

}  // namespace qbzip
