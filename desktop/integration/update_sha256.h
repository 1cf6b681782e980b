// SHA-256 for the updater's installer checks (libcrypto). A context that
// failed to open or to take a piece gives an empty digest, which never
// equals a manifest's hash.
#pragma once

#include <cstddef>
#include <string>

namespace qbzip {

class Sha256Context {
 public:
  Sha256Context();   // opens the digest; ok() tells whether that worked
  ~Sha256Context();  // releases it
  Sha256Context(const Sha256Context&) = delete;
  Sha256Context& operator=(const Sha256Context&) = delete;

  bool ok() const { return ok_; }
  // Takes the next piece while the context is ok; a failure clears ok.
  void Feed(const void* bytes, std::size_t length);
  // 64 lower-case hex digits, or empty when the context is not ok. Ends
  // the digest: feed nothing after it.
  std::string FinishHex();

 private:
  void* digest_ = nullptr;  // EVP_MD_CTX
  bool ok_ = false;
};

// The digest of a whole byte string (tests and small texts).
std::string Sha256Hex(const std::string& bytes);

}  // namespace qbzip
