// The engine's content sniffer: what the first bytes of a file say it is.
#pragma once

#include <cstddef>

enum SignatureClass { kNotRecognised = 0, kArchiveContainer = 1, kCompressedStream = 2 };

// Classifies the first bytes of a file (up to 512 are looked at).
int SniffArchiveSignature(const unsigned char* bytes, std::size_t length);
