// A tar read as the stream of its bytes, through whatever filter compresses
// it (gzip, xz, zstd ...), header by header as the library reads it: each
// entry's stored name and pax records, for the tars the stored-copy path
// does not copy, and what follows the archive's end, which tar readers and
// the library never read: after its end mark, and after the compressed
// data in the file.
#pragma once

#include "engine/tar_copy.h"

#include <cstdint>
#include <string>
#include <vector>

struct TarStreamEntry {
  std::string name;                // as stored: pax path, GNU long name, or the header's own
  std::vector<PaxRecord> records;  // its extended header's records
};

// What the stream holds after its end-of-archive mark (the first zero
// block; tar tools write two and fill the last record with zeros). A tar
// that ends without the mark has nothing after it.
struct TarTail {
  bool known = false;         // the stream, and the file after it, were read to their ends
  std::uint64_t length = 0;   // bytes from the first block after the mark that is not all zeros to the end; 0: none
  bool tarHeader = false;     // that block is a tar header (its checksum holds): another archive joined on
  // Bytes of the file after the compressed data (further members and
  // frames of the filter's own format are the stream's), and whether any
  // of them is not zero.
  std::uint64_t afterStream = 0;
  bool afterStreamNonZero = false;
};

struct TarStream {
  std::vector<TarStreamEntry> entries;
  std::vector<PaxRecord> globals;  // global extended headers' records
  TarTail tail;
};

// False when the file is no tar this reading follows, or the stream
// cannot be read (a damaged compressed stream, one filter over another).
bool ReadTarStream(const std::string& path, TarStream& out);
