/*
 * Wraps OpenSSL's EVP digest so that a failure at any step is remembered in ok_ and ends as an
 * empty text from FinishHex, which leaves callers one result to test.
 */
#include "desktop/integration/update_sha256.h"

#include <openssl/evp.h>

namespace qbzip {

Sha256Context::Sha256Context() {
  EVP_MD_CTX* digest = EVP_MD_CTX_new();
  digest_ = digest;
  ok_ = digest != nullptr && EVP_DigestInit_ex(digest, EVP_sha256(), nullptr) == 1;
}

// EVP_MD_CTX_free accepts null, so a context that was never allocated needs no special case.
Sha256Context::~Sha256Context() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(digest_)); }

void Sha256Context::Feed(const void* bytes, std::size_t length) {
  if (!ok_) return;
  if (EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(digest_), bytes, length) != 1) ok_ = false;
}

std::string Sha256Hex(const std::string& bytes) {
  Sha256Context context;
  context.Feed(bytes.data(), bytes.size());
  return context.FinishHex();
}

std::string Sha256Context::FinishHex() {
  if (!ok_) return {};
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  ok_ = false;  // the digest is spent either way
  if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(digest_), value, &length) != 1 || length != 32) return {};
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // High four bits first: 0x4f becomes "4f".
    hex += kDigits[value[i] >> 4];
    hex += kDigits[value[i] & 15];
  }
  return hex;
}

}  // namespace qbzip
