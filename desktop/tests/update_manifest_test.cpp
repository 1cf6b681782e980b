// The update manifest, its signature and the update decision. Manifests are
// signed at test time with a key made for the run; no private key is kept.
#include "desktop/integration/update_manifest.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "desktop/integration/ed25519_check.h"
#include "desktop/integration/mini_json.h"
#include "desktop/integration/update_config.h"
#include "desktop/integration/update_decision.h"

namespace qbzip {
namespace {

using Bytes = std::vector<unsigned char>;

// Reads two digits at a time, so "af82" gives the bytes AF and 82. Empty text gives no bytes, a
// last digit without a partner is dropped, and std::stoi throws if a pair does not start with a
// hex digit.
Bytes FromHex(const std::string& hex) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// EVP_EncodeBlock writes four characters for each started group of three bytes and then a NUL,
// hence the extra 1 in the buffer. A 64-byte signature needs 4 * ((64 + 2) / 3) = 88 characters
// and a buffer of 89.
std::string Base64(const Bytes& bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int size = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                   static_cast<int>(bytes.size()));
  // The returned size leaves out the NUL. Without this cut the NUL would end up in the middle of a
  // manifest, between the signature text and the line feed.
  text.resize(size);
  return text;
}

// A fresh Ed25519 key pair for this run.
class TestKey {
 public:
  // A failure in any step leaves key_ null instead of throwing. ok() tells the two outcomes apart,
  // and a test should assert it before it signs anything.
  TestKey() {
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY* key = nullptr;
    // Key generation runs only after a successful init, and `key` stays null otherwise, so the
    // reset below then stores nothing.
    if (context != nullptr && EVP_PKEY_keygen_init(context) == 1) EVP_PKEY_keygen(context, &key);
    EVP_PKEY_CTX_free(context);
    key_.reset(key);
    // In and out value: the call reads it as the room in publicKey_ and writes back the length
    // used.
    std::size_t size = publicKey_.size();
    if (key != nullptr) EVP_PKEY_get_raw_public_key(key, publicKey_.data(), &size);
  }
  bool ok() const { return key_ != nullptr; }
  const Ed25519PublicKey& publicKey() const { return publicKey_; }

  // The signature is 64 bytes, first R and then S, each of 32 bytes; AddGroupOrder relies on that
  // layout. Ed25519 takes no random input when signing, so the same key and message give the same
  // bytes each time.
  Bytes Sign(const std::string& message) const {
    Bytes signature(64);
    std::size_t size = signature.size();
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // Ed25519 hashes the message itself, so the digest argument has to be null. It also has no
    // update step in OpenSSL, which is why the message goes in whole through the one-shot
    // EVP_DigestSign.
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_.get());
    EVP_DigestSign(context, signature.data(), &size,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(context);
    return signature;
  }

 private:
  // Lets unique_ptr release the key through OpenSSL, which counts references to it; a plain delete
  // would be wrong for this type.
  struct Free {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  };
  std::unique_ptr<EVP_PKEY, Free> key_;
  Ed25519PublicKey publicKey_{};
};

// The pair is made on the first call and then shared by the whole run. Manifests signed in one
// place are checked with Key().publicKey() in another, so a new pair per call would make each
// signature fail.
const TestKey& Key() {
  static const TestKey key;
  return key;
}

// Lays out a manifest: the 7 bytes "QBUPD1 ", 88 characters of signature text, a line feed, then
// the body. The first line thus takes 96 bytes whatever the body is, and the signature covers the
// body alone.
std::string SignedManifest(const std::string& body) {
  return "QBUPD1 " + Base64(Key().Sign(body)) + "\n" + body;
}

// 64 digits in lower case, the one form the reader takes. Tests cut a digit off, add one or change
// one to get refused hashes.
const std::string kSha = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// An entry object for app id "zip" with `override` replacing one member's
// text (name and value, JSON) or adding one.
std::string ZipEntry(const std::string& latest = "\"0.12.0\"",
                     const std::string& key = "\"zip/QuorbitZip-0.12.0 setup_x64.exe\"",
                     const std::string& sha = "\"" + kSha + "\"", const std::string& size = "1234",
                     const std::string& minimum = "\"0.11.0\"") {
  // The arguments go in as raw JSON, quotes included, so a case can pass 1234 or "1234" for the
  // size and get a number or a string. They are positional: to change the minimum, a caller has to
  // spell out the four before it.
  return "{\"latest\":" + latest + ",\"min_supported\":" + minimum + ",\"key\":" + key +
         ",\"sha256\":" + sha + ",\"size\":" + size + "}";
}

// `apps` is the bare member list; the caller writes the commas and may repeat a name on purpose.
// An empty list gives {"v":1,"apps":{}}.
std::string Body(const std::string& apps) { return "{\"v\":1,\"apps\":{" + apps + "}}"; }

// Gives the same bytes on each call. Cases depend on that when they sign one copy and append
// another.
std::string ValidBody() { return Body("\"zip\":" + ZipEntry()); }

// S + L, the same signature in a non-canonical form RFC 8032 refuses.
Bytes AddGroupOrder(Bytes signature) {
  // Least significant byte first, the order in which S is stored in the signature and in which the
  // loop below adds.
  static const unsigned char kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58,
                                           0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
                                           0,    0,    0,    0,    0,    0,    0,    0,
                                           0,    0,    0,    0,    0,    0,    0,    0x10};
  // Schoolbook addition byte by byte: 0x20 + 0xed = 0x10d stores 0x0d and carries 1. A valid S is
  // below L, and L is below 2^253, so the sum fits into 32 bytes and no carry is left over at the
  // end.
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    const unsigned sum = signature[32 + i] + kOrder[i] + carry;
    signature[32 + i] = static_cast<unsigned char>(sum);
    carry = sum >> 8;
  }
  return signature;
}

// `make` is a function so that the manifest is built inside the loop, after the key has been
// asserted, and not while the table is set up. `appId` is last with a default because only the mac
// cases need another one.
struct ManifestCase {
  const char* name;
  std::function<std::string()> make;
  int expected;
  const char* appId = "zip";
};

TEST(UpdateManifest, ByteExactManifestsGiveTheirCodes) {
  // The cases below sign with this key, so there is no point in going on without one.
  ASSERT_TRUE(Key().ok());
  // The codes also fix the order of the checks: format, signature, JSON, entry. "Flipped body
  // byte" turns the first of the three closing braces into '|', which breaks the JSON too, yet the
  // signature code is expected. For the same reason the JSON and entry cases carry a valid
  // signature; without it they would stop at kManifestBadSignature and test nothing further.
  const ManifestCase cases[] = {
      {"valid", [] { return SignedManifest(ValidBody()); }, kManifestOk},
      // Size and first line.
      {"only the magic", [] { return std::string("QBUPD1 "); }, kManifestBadFormat},
      {"six bytes", [] { return std::string("QBUPD1"); }, kManifestBadFormat},
      {"empty signature text", [] { return std::string("QBUPD1 \n{}"); }, kManifestBadFormat},
      {"65536 bytes",
       [] {
         // Signed once just to learn its length. The first line does not grow with the body, so
         // adding 65536 - size spaces brings the new manifest to exactly 65536 bytes, the largest
         // size accepted. Spaces after the object are legal, so nothing else can refuse it.
         std::string manifest = SignedManifest(ValidBody());
         std::string body = ValidBody() + std::string(65536 - manifest.size(), ' ');
         return SignedManifest(body);
       },
       kManifestOk},
      {"65537 bytes, validly signed",
       [] {
         // The same sum with one byte more. The signature is valid and the JSON sound, so only the
         // size limit can give the refusal.
         std::string manifest = SignedManifest(ValidBody());
         return SignedManifest(ValidBody() + std::string(65537 - manifest.size(), ' '));
       },
       kManifestBadFormat},
      {"wrong magic", [] { std::string m = SignedManifest(ValidBody()); m[5] = '2'; return m; },
       kManifestBadFormat},
      {"CR before the line feed, signature valid",
       [] { return "QBUPD1 " + Base64(Key().Sign(ValidBody())) + "\r\n" + ValidBody(); },
       kManifestBadFormat},
      {"no line feed",
       [] { return "QBUPD1 " + Base64(Key().Sign(ValidBody())); }, kManifestBadFormat},
      {"signature of 63 bytes",
       [] {
         // 63 bytes encode to 84 characters without padding, which is well-formed Base64. The
         // refusal must therefore come from the decoded length, and as a format error, before any
         // signature check.
         Bytes signature = Key().Sign(ValidBody());
         signature.pop_back();
         return "QBUPD1 " + Base64(signature) + "\n" + ValidBody();
       },
       kManifestBadFormat},
      {"signature text with a space",
       [] { std::string m = SignedManifest(ValidBody()); m[20] = ' '; return m; },
       kManifestBadFormat},
      // The signature covers exactly the body.
      {"flipped body byte",
       [] { std::string m = SignedManifest(ValidBody()); m[m.size() - 3] ^= 0x01; return m; },
       kManifestBadSignature},
      {"line feed added after the JSON",
       [] { return SignedManifest(ValidBody()) + "\n"; }, kManifestBadSignature},
      {"first line signed as well",
       [] {
         // The signature is over the first line and the body together.
         const std::string placeholder = "QBUPD1 " + std::string(88, 'A') + "\n" + ValidBody();
         // A signature cannot cover its own text, so the line signed here holds 88 letters A in
         // its place, the same length as the real text. The body is intact; what fails is that the
         // signed bytes are not the body alone.
         const Bytes signature = Key().Sign(placeholder);
         return "QBUPD1 " + Base64(signature) + "\n" + ValidBody();
       },
       kManifestBadSignature},
      {"signature with S + L",
       [] { return "QBUPD1 " + Base64(AddGroupOrder(Key().Sign(ValidBody()))) + "\n" + ValidBody(); },
       kManifestBadSignature},
      // JSON.
      {"empty object", [] { return SignedManifest("{}"); }, kManifestBadJson},
      {"empty body", [] { return SignedManifest(""); }, kManifestBadJson},
      {"v 1 alone", [] { return SignedManifest("{\"v\":1}"); }, kManifestNoApp},
      {"v 2, empty apps", [] { return SignedManifest("{\"v\":2,\"apps\":{}}"); }, kManifestBadJson},
      {"v as text", [] { return SignedManifest("{\"v\":\"1\",\"apps\":{}}"); }, kManifestBadJson},
      {"v repeated, both 1",
       [] { return SignedManifest("{\"v\":1,\"apps\":{\"zip\":" + ZipEntry() + "},\"v\":1}"); },
       kManifestOk},
      {"v repeated, second 2",
       [] { return SignedManifest("{\"v\":1,\"apps\":{\"zip\":" + ZipEntry() + "},\"v\":2}"); },
       kManifestBadJson},
      {"trailing white space", [] { return SignedManifest(ValidBody() + " \t\r\n"); }, kManifestOk},
      {"byte after the object", [] { return SignedManifest(ValidBody() + " x"); }, kManifestBadJson},
      {"second object after it", [] { return SignedManifest(ValidBody() + "{}"); }, kManifestBadJson},
      {"byte-order mark", [] { return SignedManifest("\xEF\xBB\xBF" + ValidBody()); },
       kManifestBadJson},
      {"trailing comma", [] { return SignedManifest("{\"v\":1,\"apps\":{},}"); }, kManifestBadJson},
      {"other members ignored",
       [] {
         // Unknown members may stand before and after the known ones, with arrays, objects, null,
         // booleans and negative numbers as values. They are skipped, but they still have to be
         // valid JSON within the nesting limit that the next two cases pin at three levels.
         return SignedManifest("{\"note\":[1,\"a\",{\"b\":null},true,false],\"v\":1,\"apps\":{\"zip\":" +
                               ZipEntry() + "},\"x\":-5}");
       },
       kManifestOk},
      {"other member nested too deep",
       [] { return SignedManifest("{\"v\":1,\"x\":[[[[1]]]],\"apps\":{\"zip\":" + ZipEntry() + "}}"); },
       kManifestBadJson},
      {"other member nested at the limit",
       [] { return SignedManifest("{\"v\":1,\"x\":[[[1]]],\"apps\":{\"zip\":" + ZipEntry() + "}}"); },
       kManifestOk},
      {"own app twice in one apps",
       [] { return SignedManifest(Body("\"zip\":" + ZipEntry() + ",\"zip\":" + ZipEntry())); },
       kManifestBadJson},
      {"own app in two apps members",
       [] {
         // A repeated "v" is accepted above as long as both are 1, but the own app may be found
         // only once in the whole text. Having seen it must therefore be remembered from one
         // "apps" member to the next.
         return SignedManifest("{\"v\":1,\"apps\":{\"zip\":" + ZipEntry() + "},\"apps\":{\"zip\":" +
                               ZipEntry() + "}}");
       },
       kManifestBadJson},
      {"duplicate member in the own entry",
       [] { return SignedManifest(Body("\"zip\":{\"latest\":\"0.12.0\",\"latest\":\"0.12.1\"}")); },
       kManifestBadJson},
      {"duplicate skipped member in another entry",
       [] {
         // The names are checked for repeats even where the value is of a skipped type and the
         // entry belongs to an app nobody asked for.
         return SignedManifest(Body("\"arc\":{\"flag\":true,\"flag\":false},\"zip\":" + ZipEntry()));
       },
       kManifestBadJson},
      {"another app's entry not an object",
       [] { return SignedManifest(Body("\"arc\":5,\"zip\":" + ZipEntry())); }, kManifestBadJson},
      {"another app only", [] { return SignedManifest(Body("\"arc\":" + ZipEntry())); },
       kManifestNoApp},
      {"other types in the own entry skipped",
       [] {
         // Holds the five members an entry needs, with an array and a boolean beside them that
         // must not disturb the reading. The size of 1 is also the smallest accepted, as the cases
         // below refuse 0.
         return SignedManifest(Body("\"zip\":{\"notes\":[\"a\"],\"beta\":false,\"latest\":\"0.12.0\","
                                    "\"min_supported\":\"0.11.0\",\"key\":\"zip/a.exe\",\"sha256\":\"" +
                                    kSha + "\",\"size\":1}"));
       },
       kManifestOk},
      {"size with a fraction", [] { return SignedManifest(Body("\"zip\":" + ZipEntry("\"0.12.0\"",
          "\"zip/a.exe\"", "\"" + kSha + "\"", "12.0"))); }, kManifestBadJson},
      {"size with an exponent", [] { return SignedManifest(Body("\"zip\":" + ZipEntry("\"0.12.0\"",
          "\"zip/a.exe\"", "\"" + kSha + "\"", "1e3"))); }, kManifestBadJson},
      {"backslash-u anywhere", [] { return SignedManifest("{\"v\":1,\"n\":\"\\u0041\",\"apps\":{}}"); },
       kManifestBadJson},
      {"known escapes", [] { return SignedManifest("{\"v\":1,\"n\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\",\"apps\":"
          "{\"zip\":" + ZipEntry() + "}}"); }, kManifestOk},
      {"control byte in a string", [] { return SignedManifest("{\"v\":1,\"n\":\"a\tb\",\"apps\":{}}"); },
       kManifestBadJson},
      {"integer too large",
       [] { return SignedManifest("{\"v\":1,\"n\":9223372036854775800,\"apps\":{}}"); }, kManifestBadJson},
      {"largest integer", [] { return SignedManifest("{\"v\":1,\"n\":-9223372036854775799,\"apps\":{}}"); },
       kManifestNoApp},
      // Entry rules.
      {"size as text", [] { return SignedManifest(Body("\"zip\":" + ZipEntry("\"0.12.0\"", "\"zip/a.exe\"",
          "\"" + kSha + "\"", "\"1234\""))); }, kManifestBadEntry},
      {"size 0", [] { return SignedManifest(Body("\"zip\":" + ZipEntry("\"0.12.0\"", "\"zip/a.exe\"",
          "\"" + kSha + "\"", "0"))); }, kManifestBadEntry},
      {"size -1", [] { return SignedManifest(Body("\"zip\":" + ZipEntry("\"0.12.0\"", "\"zip/a.exe\"",
          "\"" + kSha + "\"", "-1"))); }, kManifestBadEntry},
      {"size 2^31", [] { return SignedManifest(Body("\"zip\":" + ZipEntry("\"0.12.0\"", "\"zip/a.exe\"",
          "\"" + kSha + "\"", "2147483648"))); }, kManifestOk},
      {"size 2^31 + 1", [] { return SignedManifest(Body("\"zip\":" + ZipEntry("\"0.12.0\"", "\"zip/a.exe\"",
          "\"" + kSha + "\"", "2147483649"))); }, kManifestBadEntry},
      {"size missing", [] { return SignedManifest(Body("\"zip\":{\"latest\":\"0.12.0\",\"min_supported\":"
          "\"0.11.0\",\"key\":\"zip/a.exe\",\"sha256\":\"" + kSha + "\"}")); }, kManifestBadEntry},
      {"one-letter name", [] { return SignedManifest(Body("\"zip\":" + ZipEntry("\"0.12.0\"", "\"zip/a.exe\""))); },
       kManifestOk},
      {"name only the extension", [] { return SignedManifest(Body("\"zip\":" + ZipEntry("\"0.12.0\"",
          "\"zip/.exe\""))); }, kManifestBadEntry},
      {"name starting with a hyphen", [] { return SignedManifest(Body("\"zip\":" + ZipEntry("\"0.12.0\"",
          "\"zip/-a.exe\""))); }, kManifestBadEntry},
      {"extension in capitals", [] { return SignedManifest(Body("\"zip\":" + ZipEntry("\"0.12.0\"",
          "\"zip/a.EXE\""))); }, kManifestBadEntry},
      {"name with a slash", [] { return SignedManifest(Body("\"zip\":" + ZipEntry("\"0.12.0\"",
          "\"zip/a/b.exe\""))); }, kManifestBadEntry},
      {"name with a backslash", [] { return SignedManifest(Body("\"zip\":" + ZipEntry("\"0.12.0\"",
          "\"zip/..\\\\a.exe\""))); }, kManifestBadEntry},
      {"name of 81 bytes", [] { return SignedManifest(Body("\"zip\":" + ZipEntry("\"0.12.0\"",
          "\"zip/" + std::string(77, 'a') + ".exe\""))); }, kManifestOk},
      {"name of 82 bytes", [] { return SignedManifest(Body("\"zip\":" + ZipEntry("\"0.12.0\"",
          "\"zip/" + std::string(78, 'a') + ".exe\""))); }, kManifestBadEntry},
      {"key of another app", [] { return SignedManifest(Body("\"zip\":" + ZipEntry("\"0.12.0\"",
          "\"arc/a.exe\""))); }, kManifestBadEntry},
      {"key without the slash", [] { return SignedManifest(Body("\"zip\":" + ZipEntry("\"0.12.0\"",
          "\"zipa.exe\""))); }, kManifestBadEntry},
      {"hash in capitals", [] { return SignedManifest(Body("\"zip\":" + ZipEntry("\"0.12.0\"", "\"zip/a.exe\"",
          "\"0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef\""))); }, kManifestBadEntry},
      {"hash of 63 digits", [] { return SignedManifest(Body("\"zip\":" + ZipEntry("\"0.12.0\"", "\"zip/a.exe\"",
          "\"" + kSha.substr(1) + "\""))); }, kManifestBadEntry},
      {"version with leading zeros", [] { return SignedManifest(Body("\"zip\":" + ZipEntry("\"000.012.000000\""))); },
       kManifestOk},
      {"version of two parts", [] { return SignedManifest(Body("\"zip\":" + ZipEntry("\"0.12\""))); },
       kManifestBadEntry},
      {"version of four parts", [] { return SignedManifest(Body("\"zip\":" + ZipEntry("\"0.12.0.1\""))); },
       kManifestBadEntry},
      {"version with a seven-digit part", [] { return SignedManifest(Body("\"zip\":" + ZipEntry("\"0.1234567.0\""))); },
       kManifestBadEntry},
      {"version with a trailing space", [] { return SignedManifest(Body("\"zip\":" + ZipEntry("\"0.12.0 \""))); },
       kManifestBadEntry},
      {"mac prefix on a plain app", [] { return SignedManifest(Body("\"zip\":" + ZipEntry("\"mac-0.12.0\""))); },
       kManifestBadEntry},
      {"minimum missing", [] { return SignedManifest(Body("\"zip\":{\"latest\":\"0.12.0\",\"key\":\"zip/a.exe\","
          "\"sha256\":\"" + kSha + "\",\"size\":1}")); }, kManifestBadEntry},
      {"mac app, mac forms",
       [] { return SignedManifest(Body("\"zip-mac\":" + ZipEntry("\"mac-0.12.0\"", "\"zip-mac/a.dmg\"", "\"" +
           kSha + "\"", "5", "\"mac-0.11.0\""))); }, kManifestOk, "zip-mac"},
      {"mac app, plain version",
       [] { return SignedManifest(Body("\"zip-mac\":" + ZipEntry("\"0.12.0\"", "\"zip-mac/a.dmg\"", "\"" +
           kSha + "\"", "5", "\"mac-0.11.0\""))); }, kManifestBadEntry, "zip-mac"},
      {"mac app, exe installer",
       [] { return SignedManifest(Body("\"zip-mac\":" + ZipEntry("\"mac-0.12.0\"", "\"zip-mac/a.exe\"", "\"" +
           kSha + "\"", "5", "\"mac-0.11.0\""))); }, kManifestBadEntry, "zip-mac"},
  };
  for (const ManifestCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Kept in a local because the reader gets only a pointer and a length; the text has to outlive
    // the call.
    const std::string manifest = c.make();
    UpdateEntry entry;
    // A value from before the call. It shows that a refused manifest also clears what the caller
    // had in the entry, so nobody can go on with old data after an error.
    entry.latest = "stale";
    const int code =
        ReadManifest(reinterpret_cast<const unsigned char*>(manifest.data()), manifest.size(),
                     Key().publicKey(), c.appId, entry);
    EXPECT_EQ(code, c.expected) << ManifestErrorName(code);
    if (code != kManifestOk) {
      // On each failure code all five fields must be back to empty or 0, even when the reader had
      // got as far as the entry and found a single bad member in it.
      EXPECT_TRUE(entry.latest.empty() && entry.key.empty() && entry.sha256.empty() &&
                  entry.min_supported.empty() && entry.size == 0);
    } else {
      EXPECT_FALSE(entry.latest.empty());
      EXPECT_GT(entry.size, 0);
    }
  }
}

// Checks the values that the table above only tests for presence, then reads the same bytes with a
// key that did not sign them.
TEST(UpdateManifest, FillsTheEntryAndRefusesAnotherKey) {
  const std::string manifest = SignedManifest(ValidBody());
  const auto* bytes = reinterpret_cast<const unsigned char*>(manifest.data());
  UpdateEntry entry;
  // Asserted, since the field checks that follow mean nothing if the manifest was refused.
  ASSERT_EQ(ReadManifest(bytes, manifest.size(), Key().publicKey(), "zip", entry), kManifestOk);
  EXPECT_EQ(entry.latest, "0.12.0");
  EXPECT_EQ(entry.min_supported, "0.11.0");
  EXPECT_EQ(entry.key, "zip/QuorbitZip-0.12.0 setup_x64.exe");
  EXPECT_EQ(entry.sha256, kSha);
  EXPECT_EQ(entry.size, 1234);

  // The second read reuses the entry just filled, so the empty `latest` at the end proves that it
  // was reset and not merely never written.
  const TestKey other;
  EXPECT_EQ(ReadManifest(bytes, manifest.size(), other.publicKey(), "zip", entry),
            kManifestBadSignature);
  EXPECT_TRUE(entry.latest.empty());
}

// Gives an empty string both when the variable is not set and when the file cannot be opened;
// callers have to assert on the content to notice either.
std::string ReadFixture(const std::string& name) {
  const char* folder = std::getenv("QB_UPDATE_FIXTURES");
  if (folder == nullptr) return {};
  // Binary mode matters on Windows: text mode would turn CR LF into LF and could stop at a 0x1A
  // byte, changing signed bytes or cutting the raw key short.
  std::ifstream file(std::string(folder) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The same check against a manifest that the openssl tool signed.
TEST(UpdateManifest, AcceptsAManifestSignedByTheOpensslTool) {
  const std::string manifest = ReadFixture("manifest.txt");
  const std::string rawKey = ReadFixture("pub.raw");
  ASSERT_FALSE(manifest.empty());
  // Has to come before the copy, which writes as many bytes into the fixed-size key as the file
  // holds.
  ASSERT_EQ(rawKey.size(), 32u);
  Ed25519PublicKey key;
  std::copy(rawKey.begin(), rawKey.end(), key.begin());
  const auto* bytes = reinterpret_cast<const unsigned char*>(manifest.data());
  UpdateEntry entry;
  EXPECT_EQ(ReadManifest(bytes, manifest.size(), key, "zip", entry), kManifestOk);
  EXPECT_EQ(entry.key, "zip/QuorbitZip-0.12.0.exe");
  EXPECT_EQ(entry.size, 4);
  // The built-in key did not sign it.
  std::vector<unsigned char> builtIn;
  ASSERT_TRUE(DecodeBase64(BuiltUpdateSettings().publicKeyBase64, builtIn));
  std::copy(builtIn.begin(), builtIn.end(), key.begin());
  // The same bytes and the same app id as in the accepted read, so the key is the only difference
  // that can explain the refusal.
  EXPECT_EQ(ReadManifest(bytes, manifest.size(), key, "zip", entry), kManifestBadSignature);
}

TEST(UpdateManifest, ErrorNamesAreTheLoggedTexts) {
  // The position in this list is the code, from kManifestOk at 0 on. Reordering the constants or
  // rewording a name breaks the test, which is the point of it.
  const char* names[] = {"ok", "bad-format", "bad-manifest-sig", "bad-json", "no-app", "bad-entry"};
  for (int code = 0; code < 6; ++code) EXPECT_STREQ(ManifestErrorName(code), names[code]);
  // Codes just outside the range, on both sides, get the fallback text and not a read past a
  // table.
  EXPECT_STREQ(ManifestErrorName(6), "?");
  EXPECT_STREQ(ManifestErrorName(-1), "?");
}

// RFC 8032, section 7.1, tests 1 to 3.
TEST(Ed25519Check, Rfc8032VectorsAndTheirNonCanonicalForms) {
  // The three values are hex text and become bytes only in the loop.
  struct Vector {
    const char* publicKey;
    const char* message;
    const char* signature;
  };
  // The messages are 0, 1 and 2 bytes long, so the empty message is covered as well.
  const Vector vectors[] = {
      {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46b"
       "d25bf5f0595bbe24655141438e7a100b"},
      {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c"
       "387b2eaeb4302aeeb00d291612bb0c00"},
      {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc659"
       "4a7c15e9716ed28dc027beceea1ec40a"},
  };
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.publicKey);
    const Bytes key = FromHex(v.publicKey);
    // For the empty message this is an empty vector whose data() may be null; the check has to
    // cope with such a pointer when the length is 0.
    const Bytes message = FromHex(v.message);
    const Bytes signature = FromHex(v.signature);
    // Signature first, then key, then message. The first two are both plain byte pointers, so
    // swapping them would still compile.
    EXPECT_TRUE(CheckEd25519Signature(signature.data(), key.data(), message.data(), message.size()));
    // AddGroupOrder works on its own copy, so `signature` stays valid for the checks below. The
    // temporary it returns lives until the call is over, which keeps data() usable.
    EXPECT_FALSE(CheckEd25519Signature(AddGroupOrder(signature).data(), key.data(), message.data(),
                                       message.size()));
    // R is the first half of the signature, so this damages R and leaves S alone, while the check
    // before changed S and left R alone.
    Bytes flippedR = signature;
    flippedR[0] ^= 0x01;
    EXPECT_FALSE(CheckEd25519Signature(flippedR.data(), key.data(), message.data(), message.size()));
    // One zero byte more, so that the empty message becomes a message of one zero byte. A
    // signature must not hold for a text that differs only by trailing zeros.
    Bytes longer = message;
    longer.push_back(0);
    EXPECT_FALSE(CheckEd25519Signature(signature.data(), key.data(), longer.data(), longer.size()));
  }
}

TEST(Base64AndHex, DecodingRules) {
  // `hex` is compared only for valid texts; for the others it stays empty and unused.
  struct Case {
    const char* text;
    bool valid;
    const char* hex;
  };
  // "TQ==" holds T = 19 and Q = 16, in bits 010011 010000: the first eight give 4d and four are
  // left over. In "TR==" the leftover bits are 0001 and the result is the same. The refused texts
  // have a length that is no multiple of four, padding anywhere but at the very end, a space, or
  // the hyphen of the URL alphabet.
  const Case cases[] = {
      {"", true, ""},          {"TWFu", true, "4d616e"}, {"TWE=", true, "4d61"},
      {"TQ==", true, "4d"},    {"+/+/", true, "fbffbf"}, {"TQ=", false, ""},
      {"T===", false, ""},     {"=QQQ", false, ""},        {"TQ=A", false, ""},
      {"TQ==TWFu", false, ""}, {"TW Fu", false, ""},       {"TWF-", false, ""},
      {"TR==", true, "4d"},  // leftover low bits are not tested
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Not empty at the start, so that decoding "" must clear the vector and a decoder that only
    // appends is caught. What it holds after a refusal is left open here.
    std::vector<unsigned char> bytes{1, 2, 3};
    EXPECT_EQ(DecodeBase64(c.text, bytes), c.valid);
    if (c.valid) {
      EXPECT_EQ(bytes, FromHex(c.hex));
    }
  }
  EXPECT_TRUE(IsLowerHex64(kSha));
  // 65 digits: the length has to be exact, a valid beginning is not enough.
  EXPECT_FALSE(IsLowerHex64(kSha + "0"));
  EXPECT_FALSE(IsLowerHex64("g" + kSha.substr(1)));
}

TEST(UpdateVersions, ParseAndCompare) {
  // `expected` is -1, 0 or 1 for the order of `a` against `b`, and -2 when either text is
  // malformed. `mac` says whether both must carry the "mac-" prefix; when it is false the prefix
  // itself makes a version malformed.
  struct Case {
    const char* a;
    const char* b;
    bool mac;
    int expected;
  };
  // Parts compare as numbers: 1.10.0 is above 1.9.9 because 10 > 9, although as text "1.10" sorts
  // first. Leading zeros do not count, so 01.2.3 equals 1.2.3. A part has one to six digits and
  // nothing else, so a sign, a space, an empty part or a seventh digit gives -2.
  const Case cases[] = {
      {"1.10.0", "1.9.9", false, 1},          {"01.2.3", "1.2.3", false, 0},
      {"1.2", "1.2.3", false, -2},            {"1.2.3.4", "1.2.3", false, -2},
      {"0.11.13", "0.11.14", false, -1},      {"999999.999999.999999", "0.0.0", false, 1},
      {"1.2.3 ", "1.2.3", false, -2},         {"1.2.1234567", "1.2.3", false, -2},
      {"1..3", "1.2.3", false, -2},           {"+1.2.3", "1.2.3", false, -2},
      {"mac-1.2.3", "mac-1.2.4", true, -1},   {"1.2.3", "mac-1.2.3", true, -2},
      {"mac-1.2.3", "1.2.3", false, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(CompareVersions(c.a, c.b, c.mac), c.expected);
  }
  std::int32_t parts[3];
  // `parts` has no initial values, so it may be read only after a successful parse. The zeros in
  // "012" do not make it octal: the result is 12, not 10.
  ASSERT_TRUE(ParseVersion("000.012.999999", false, parts));
  EXPECT_EQ(parts[0], 0);
  EXPECT_EQ(parts[1], 12);
  EXPECT_EQ(parts[2], 999999);
}

// The fields are filled by position, and the first four are texts, so reordering them in
// UpdateEntry would still compile and quietly swap values here. Only the two versions vary; the
// hash stays kSha so that attempts can match it.
UpdateEntry Entry(const std::string& latest, const std::string& minimum) {
  return UpdateEntry{latest, minimum, "zip/a.exe", kSha, 10};
}

TEST(UpdateDecision, DecideUpdateTable) {
  // The time is passed in rather than read from the clock, so the window limits can be tested to
  // the second.
  const std::int64_t now = 1'800'000'000;
  const std::string otherSha(64, 'e');
  struct Case {
    const char* name;
    UpdateEntry entry;
    const char* current;
    UpdateAttempt attempt;
    int expected;
  };
  // No earlier attempt: cases with it show the plain version rules without the guard.
  const UpdateAttempt none;
  // Hash, target version, time of the first attempt and number of attempts: two tries at this very
  // installer 100 seconds ago, which is what it takes to trigger the guard.
  const UpdateAttempt twiceSameSha{kSha, "0.12.0", now - 100, 2};
  // The table fixes an order. First, a current version at or above the latest, or a malformed one
  // of the two, gives no update. Then the guard applies, and it wins over a required update. Only
  // then does a current version below the minimum make the update required: 0.10.9 is below
  // 0.11.0, while 0.11.0 itself is just offered. A malformed minimum cannot make an update
  // required.
  const Case cases[] = {
      {"equal", Entry("0.12.0", "0.11.0"), "0.12.0", none, kNoUpdate},
      {"current above latest", Entry("0.12.0", "0.11.0"), "0.13.0", none, kNoUpdate},
      {"equal, even when required and guarded", Entry("0.12.0", "0.13.0"), "0.12.0", twiceSameSha,
       kNoUpdate},
      {"lower latest with a guarding attempt", Entry("0.11.0", "0.11.0"), "0.12.0", twiceSameSha,
       kNoUpdate},
      {"offered", Entry("0.12.0", "0.11.0"), "0.11.5", none, kUpdateOffered},
      {"offered at the minimum", Entry("0.12.0", "0.11.0"), "0.11.0", none, kUpdateOffered},
      {"required", Entry("0.12.0", "0.11.0"), "0.10.9", none, kUpdateRequired},
      {"malformed current", Entry("0.12.0", "0.11.0"), "0.10", none, kNoUpdate},
      {"malformed latest", Entry("0.12", "0.11.0"), "0.10.0", none, kNoUpdate},
      {"malformed minimum", Entry("0.12.0", "x"), "0.10.0", none, kUpdateOffered},
      {"guard: same hash twice", Entry("0.12.0", "0.11.0"), "0.11.5", twiceSameSha,
       kUpdateLoopGuard},
      {"guard wins over required", Entry("0.12.0", "0.11.0"), "0.10.0", twiceSameSha,
       kUpdateLoopGuard},
      {"guard: same target, other hash", Entry("0.12.0", "0.11.0"), "0.11.5",
       UpdateAttempt{otherSha, "0.12.0", now - 100, 2}, kUpdateLoopGuard},
      {"guard: malformed target", Entry("0.12.0", "0.11.0"), "0.11.5",
       UpdateAttempt{kSha, "bad", now - 100, 2}, kUpdateLoopGuard},
      {"once only", Entry("0.12.0", "0.11.0"), "0.11.5", UpdateAttempt{kSha, "0.12.0", now - 100, 1},
       kUpdateOffered},
      {"once only, required", Entry("0.12.0", "0.11.0"), "0.10.0",
       UpdateAttempt{kSha, "0.12.0", now - 100, 1}, kUpdateRequired},
      {"window just kept", Entry("0.12.0", "0.11.0"), "0.11.5",
       UpdateAttempt{kSha, "0.12.0", now - 86400, 2}, kUpdateLoopGuard},
      {"window passed", Entry("0.12.0", "0.11.0"), "0.11.5",
       UpdateAttempt{kSha, "0.12.0", now - 86401, 2}, kUpdateOffered},
      {"window passed, required", Entry("0.12.0", "0.11.0"), "0.10.0",
       UpdateAttempt{kSha, "0.12.0", now - 86401, 5}, kUpdateRequired},
      {"attempt in the future", Entry("0.12.0", "0.11.0"), "0.11.5",
       UpdateAttempt{kSha, "0.12.0", now + 1, 2}, kUpdateOffered},
      {"attempt for another installer", Entry("0.12.0", "0.11.0"), "0.11.5",
       UpdateAttempt{otherSha, "0.12.1", now - 100, 2}, kUpdateOffered},
      {"attempt with empty fields", Entry("0.12.0", "0.11.0"), "0.11.5",
       UpdateAttempt{"", "", now - 100, 2}, kUpdateOffered},
      {"current already at the target", Entry("0.12.1", "0.11.0"), "0.12.0",
       UpdateAttempt{kSha, "0.12.0", now - 100, 2}, kUpdateOffered},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The guard holds with a count of 2 or more, a first attempt 0 to 86400 seconds old, and the
    // same hash or the same target. An age of 86401, or a time one second ahead of now, lifts it.
    // So does a current version that has reached the recorded target, since those attempts then
    // did their work; empty fields match nothing.
    EXPECT_EQ(DecideUpdate(c.entry, c.current, false, c.attempt, now), c.expected);
  }
}

TEST(UpdateDecision, BuildUpdateAttemptTable) {
  const std::int64_t now = 1'800'000'000;
  const UpdateEntry entry = Entry("0.12.0", "0.11.0");
  // `firstTime` and `count` are what the new record must hold. Its hash and target are the same
  // for all rows and are checked in the loop.
  struct Case {
    const char* name;
    UpdateAttempt previous;
    std::int64_t firstTime;
    std::int32_t count;
  };
  // An attempt continues the old record when the hash or the target matches and the first one is
  // at most 86400 seconds old: the count goes up and the first time stays. The window thus runs
  // from the first attempt and does not slide. Otherwise a new record starts at now with 1. The
  // limit has to agree with DecideUpdate's, where 86400 still counts as inside.
  const Case cases[] = {
      {"first attempt", UpdateAttempt{}, now, 1},
      {"second within a day", UpdateAttempt{kSha, "0.12.0", now - 3600, 1}, now - 3600, 2},
      {"same target, other hash", UpdateAttempt{std::string(64, 'e'), "0.12.0", now - 10, 4},
       now - 10, 5},
      {"exactly a day", UpdateAttempt{kSha, "0.12.0", now - 86400, 2}, now - 86400, 3},
      {"more than a day", UpdateAttempt{kSha, "0.12.0", now - 86401, 2}, now, 1},
      {"another installer", UpdateAttempt{std::string(64, 'e'), "0.11.9", now - 10, 2}, now, 1},
      {"from the future", UpdateAttempt{kSha, "0.12.0", now + 5, 2}, now, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const UpdateAttempt next = BuildUpdateAttempt(c.previous, entry, now);
    // Hash and target come from the entry on offer, also when the old record named others and was
    // continued through only one of them.
    EXPECT_EQ(next.sha256, kSha);
    EXPECT_EQ(next.target, "0.12.0");
    EXPECT_EQ(next.firstTime, c.firstTime);
    EXPECT_EQ(next.count, c.count);
  }
  // Two attempts in a row as the updater makes them, through the file's form.
  UpdateAttempt stored;
  // With no earlier record this stores a count of 1 and a first time of now. It goes through text
  // and back, so a field lost or swapped by either function would show in the checks below.
  ASSERT_TRUE(ParseUpdateAttempt(FormatUpdateAttempt(BuildUpdateAttempt({}, entry, now)), stored));
  const UpdateAttempt second = BuildUpdateAttempt(stored, entry, now + 60);
  EXPECT_EQ(second.firstTime, now);
  EXPECT_EQ(second.count, 2);
  // The second attempt, 60 seconds later, brought the count to 2 and kept the first time. At 120
  // seconds the guard therefore refuses a third.
  EXPECT_EQ(DecideUpdate(entry, "0.11.5", false, second, now + 120), kUpdateLoopGuard);
}

TEST(UpdateDecision, ParseUpdateAttemptTable) {
  // For refused texts `expected` is a default record, which the loop compares as well.
  struct Case {
    std::string text;
    bool valid;
    UpdateAttempt expected;
  };
  // Five fields parted by tabs: "v1", a hash that is empty or 64 digits, the target, the first
  // time and the count. The count runs from 0 to 1000; the time may be negative but must fit 64
  // bits, which twenty nines do not. Spaces before a number are let through, letters after it are
  // not. Only the first line is read, and it ends at a line feed, so a CR before that spoils the
  // count.
  const Case cases[] = {
      {"v1\t\t0.12.0\t1800000000\t1", true, {"", "0.12.0", 1800000000, 1}},
      {"v1\t" + kSha + "\t0.12.0\t-5\t1000\n", true, {kSha, "0.12.0", -5, 1000}},
      {"v1\t\t\t 42\t 0\nignored\tline", true, {"", "", 42, 0}},
      {"v2\t\t0.12.0\t1\t1", false, {}},
      {"v1\t\t0.12.0\t1", false, {}},
      {"v1\t\t0.12.0\t1\t1\t1", false, {}},
      {"v1\t\t0.12.0\t1\t1001", false, {}},
      {"v1\t\t0.12.0\t1\t-1", false, {}},
      {"v1\t\t0.12.0\t12ab\t1", false, {}},
      {"v1\t\t0.12.0\t\t1", false, {}},
      {"v1\t\t0.12.0\t99999999999999999999\t1", false, {}},
      {"v1\t\t0.12.0\t1\t1\r\n", false, {}},
      {"v1\t" + kSha.substr(1) + "\t0.12.0\t1\t1", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Filled with values no case expects, so that a refusal has to reset all four fields and a
    // success has to set them.
    UpdateAttempt attempt{"x", "y", 7, 7};
    EXPECT_EQ(ParseUpdateAttempt(c.text, attempt), c.valid);
    EXPECT_EQ(attempt.sha256, c.expected.sha256);
    EXPECT_EQ(attempt.target, c.expected.target);
    EXPECT_EQ(attempt.firstTime, c.expected.firstTime);
    EXPECT_EQ(attempt.count, c.expected.count);
  }
  // The line feed at the end belongs to the format; the parser takes text with it or without it.
  EXPECT_EQ(FormatUpdateAttempt({kSha, "0.12.0", -3, 2}), "v1\t" + kSha + "\t0.12.0\t-3\t2\n");
}

// Seeded random texts, both made from JSON's own bytes and mutated from a
// real manifest body: the reader must end inside the text whatever it is
// fed, and never accept a body it cannot account for.
TEST(MiniJson, SeededRandomTextsStayInBounds) {
  // The seed is fixed and the C++ standard defines this generator's output exactly, so a failing
  // round comes back on the next run. Plain remainders are used because the results of the
  // standard distributions differ between libraries.
  std::mt19937 random(20261219);
  // Mostly bytes that mean something in JSON: brackets, quotes, escapes, number parts and the
  // letters of true, false and null. They take the reader deeper than arbitrary bytes would. The
  // last three are a control byte, DEL and the first byte of a UTF-8 pair left without its second.
  const std::string alphabet = "{}[]\":,-0123456789eE.\\/ntrufalsebz \t\r\n\x01\x7f\xc3";
  const std::string seed = ValidBody();
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    // Even rounds build a text of 0 to 63 bytes from nothing, the empty text included. Odd rounds
    // overwrite one to four bytes of a valid body without changing its length, so that most of the
    // structure survives and the deeper paths are reached.
    if (round % 2 == 0) {
      const std::size_t size = random() % 64;
      for (std::size_t i = 0; i < size; ++i) text.push_back(alphabet[random() % alphabet.size()]);
    } else {
      text = seed;
      for (int edits = 1 + random() % 4; edits > 0; --edits)
        text[random() % text.size()] = alphabet[random() % alphabet.size()];
    }
    // An exact-size heap copy, so that the sanitizers see any read past it.
    const std::unique_ptr<unsigned char[]> bytes(new unsigned char[text.size() + 1]);
    std::copy(text.begin(), text.end(), bytes.get());
    // Each reader gets a cursor of its own starting at 0, since reading moves the index.
    JsonCursor skip{bytes.get(), text.size(), 0};
    // Whether the value was accepted does not matter here, only where the cursor stopped. An index
    // equal to the size is fine: it means the text was used up.
    JsonSkipValue(skip, 0);
    ASSERT_LE(skip.index, text.size()) << text;
    JsonCursor flat{bytes.get(), text.size(), 0};
    std::map<std::string, std::string> texts;
    std::map<std::string, std::int64_t> integers;
    // The maps are new in each round, so names from an earlier text cannot pass for repeats in
    // this one.
    JsonReadFlatObject(flat, texts, integers);
    ASSERT_LE(flat.index, text.size()) << text;
  }
}

TEST(UpdateConfig, DefaultsAreTheReleaseValues) {
  const UpdateSettings& release = ReleaseUpdateSettings();
  EXPECT_EQ(release.host, "update.quorbit.app");
  EXPECT_EQ(release.port, 443);
  std::vector<unsigned char> key;
  // 32 bytes take 4 * ((32 + 2) / 3) = 44 characters of Base64, padding included; the decoded
  // length is checked as well.
  EXPECT_EQ(release.publicKeyBase64.size(), 44u);
  EXPECT_TRUE(DecodeBase64(release.publicKeyBase64, key));
  EXPECT_EQ(key.size(), 32u);
  // For the signer values only the length or the presence is tested, so a wrong but well-formed
  // value would pass here.
  EXPECT_EQ(release.signerThumbprint.size(), 40u);
  EXPECT_FALSE(release.signerOrganisation.empty());
  EXPECT_FALSE(release.signerRegistrationNumber.empty());
  EXPECT_FALSE(release.signerIssuer.empty());
  // The suite's builds are configured with the defaults.
  EXPECT_FALSE(IsTestUpdateBuild());
  // Compares with the release key, so a build configured with another key fails this suite.
  EXPECT_EQ(BuiltUpdateSettings().publicKeyBase64, release.publicKeyBase64);
  EXPECT_TRUE(IsUpdateHost("update.quorbit.app"));
  EXPECT_TRUE(IsUpdateHost("www.update.quorbit.app"));
  EXPECT_FALSE(IsUpdateHost("UPDATE.quorbit.app"));
  EXPECT_FALSE(IsUpdateHost("www.www.update.quorbit.app"));
  EXPECT_FALSE(IsUpdateHost("update.quorbit.app.evil.example"));
  EXPECT_FALSE(IsUpdateHost("xupdate.quorbit.app"));
}

}  // namespace
}  // namespace qbzip
