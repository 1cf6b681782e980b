/*
 * Verifies one Ed25519 signature through OpenSSL's one-shot EVP calls: the raw key is wrapped, a
 * context is opened on it, and the whole message is checked at once. Unique pointers release both
 * objects on every return.
 */
#include "desktop/integration/ed25519_check.h"

#include <openssl/evp.h>

#include <memory>

namespace qbzip {

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

bool CheckEd25519Signature(const unsigned char* signature, const unsigned char* publicKey,
                           const unsigned char* message, std::size_t length) {
  if (signature == nullptr || publicKey == nullptr) return false;
  std::unique_ptr<EVP_PKEY, PkeyFree> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey, 32));
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
  if (!context) return false;
  // Ed25519 hashes internally: no digest is named.
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  static const unsigned char kEmpty = 0;
  // The result is compared with 1 because errors can be negative, which a plain truth test would
  // accept.
  return EVP_DigestVerify(context.get(), signature, 64, message != nullptr ? message : &kEmpty,
                          length) == 1;
}

}  // namespace qbzip
