// A tar read as the stream of its bytes, through whatever filter compresses
// it (gzip, xz, zstd ...): each entry's stored name and pax records, for
// the tars the stored-copy path does not copy.
#pragma once

#include "engine/tar_copy.h"

#include <string>
#include <vector>

struct TarStreamEntry {
  std::string name;                // as stored: pax path, GNU long name, or the header's own
  std::vector<PaxRecord> records;  // its extended header's records
};

struct TarStream {
  std::vector<TarStreamEntry> entries;
  std::vector<PaxRecord> globals;  // global extended headers' records
};

// False when the file is no tar this reading follows.
bool ReadTarStream(const std::string& path, TarStream& out);
