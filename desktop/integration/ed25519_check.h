// The Ed25519 signature check of RFC 8032 (through libcrypto), with its
// strict rules: a non-canonical S (S >= L) or a malformed point is refused.
#pragma once

#include <cstddef>

namespace qbzip {

// True when `signature` (64 bytes) signs `message` under `publicKey` (32
// bytes). `message` may be null when `length` is 0.
bool CheckEd25519Signature(const unsigned char* signature, const unsigned char* publicKey,
                           const unsigned char* message, std::size_t length);

}  // namespace qbzip
