// Turning one EGG or ALZ directory entry into its unpacked bytes, handed
// piece by piece to a data sink, and proving them: the byte count must
// equal the entry's size and the CRC-32 the stored one.
//
// Stored entries are copied from the byte source. Compressed entries are
// decompressed by the archive library: a synthetic gzip, bzip2 or .lzma
// framing goes around the packed bytes and the library's raw format reads
// the stream through exactly one decompression filter chosen by the
// entry's method (no filter bidding, no outside programs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/readers/alz_reader.h"
#include "engine/readers/egg_reader.h"

// Receives the unpacked bytes; answering false stops decoding (the decoder
// then returns true and checks nothing further).
using DataSink = std::function<bool(const unsigned char* bytes, std::size_t count)>;

// The CRC-32 of ZIP and gzip over a running register: start with
// 0xFFFFFFFF, complement at the end.
std::uint32_t Crc32Update(std::uint32_t crc, const void* data, std::size_t size);

namespace egg {
// Display names of the methods, for messages.
std::string MethodName(std::uint32_t method);
bool DecodeEntry(Source& source, const Entry& entry, const DataSink& sink, std::string& message);
}  // namespace egg

namespace alz {
std::string MethodName(std::uint32_t method);
bool DecodeEntry(egg::Source& source, const Entry& entry, const DataSink& sink, std::string& message);
}  // namespace alz
