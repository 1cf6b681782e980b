// Delete and rename of a ZIP without recompressing: each kept entry's local
// record (header, name, extra fields, compressed data, data descriptor) is
// copied byte for byte, and a new central directory and end records are
// written. Only a renamed entry's headers change: its name, the UTF-8 flag,
// and its Unicode-path extra fields, which are dropped (they would name the
// old path).
//
// The copy is taken only when the archive's records can be trusted: every
// central record matches its local header, records do not overlap, nothing
// is encrypted or spans disks. Anything else is left to the rewrite through
// the archive library, which can read what it is given.
#pragma once

#include "engine/copy_output.h"
#include "engine/zip_central_directory.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class InputFile;

// One entry as stored.
struct ZipStoredEntry {
  std::string name;  // raw name bytes, the same in both headers
  bool utf8 = false;
  std::uint64_t uncompressed = 0;
  std::uint64_t local_offset = 0;   // in the file
  std::uint64_t record_length = 0;  // local header through data descriptor
  std::string local_header;         // the 30 fixed bytes, name and extra fields
  std::string central;              // the central record, whole
};

struct ZipLayout {
  std::uint64_t leading = 0;             // bytes before the first local header (a stub)
  std::vector<ZipStoredEntry> entries;   // in local-offset order, as the library reads them
  ZipEnd end;                            // its shift: the part of the leading bytes the offsets leave out
};

// True when every entry of the archive can be copied as stored.
bool ReadZipLayout(InputFile& file, std::uint64_t file_size, ZipLayout& layout);

// True when the stored entries are, one for one and in order, the entries
// the library gave.
bool LayoutMatchesEntries(const ZipLayout& layout, const std::vector<ListedEntry>& entries);

// The local header of a stored entry under a new UTF-8 name; the central
// record likewise, also pointing at `offset` (ZIP64 fields added or kept as
// the offset needs). Empty when the new fields do not fit their records.
std::string RenamedLocalHeader(const ZipStoredEntry& entry, const std::string& new_name);
std::string MovedCentralRecord(const ZipStoredEntry& entry, const std::string& new_name, std::uint64_t offset);

// The ZIP64 end record and locator (when `zip64`) and the end record of a
// central directory of `count` records, `size` bytes at `offset`.
std::string ZipEndRecords(std::uint64_t count, std::uint64_t size, std::uint64_t offset, const ZipEnd& source,
                          bool zip64);

// Writes the copy into a new file.
class ZipCopier {
 public:
  ZipCopier(InputFile& source, const ZipLayout& layout) : source_(source), layout_(layout) {}

  // Writes the copy into `file`, the open file named `path`. False with the
  // message.
  bool Open(os::OutputFile& file, const std::string& path, std::string& message);
  // Writes on in `file`, the ZIP at `path` this run wrote, whose stored entries are
  // `written` and stay first, in place of its central directory. The file
  // must begin with the source's leading data, which its own offsets do not
  // count (as the library's writer writes behind it).
  bool Continue(os::OutputFile& file, const std::string& path, const ZipLayout& written, std::string& message);
  // Copies stored entry `index`, renamed when `new_name` is not empty; the
  // first one written brings the leading data along.
  bool Copy(std::size_t index, const std::string& new_name, char* buffer, std::size_t buffer_size,
            std::string& message);
  // Writes the central directory and end records and closes the file.
  bool Finish(std::string& message);

 private:
  InputFile& source_;
  const ZipLayout& layout_;
  CopyOutput out_;
  std::uint64_t count_ = 0;
  std::uint64_t shift_ = 0;  // leading bytes the written offsets do not count
  std::string central_;
};
