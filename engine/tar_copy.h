// Delete and rename of an uncompressed tar without reading entries through
// the archive library: each kept entry's header blocks (with the extended
// headers that belong to it) and its data blocks are copied byte for byte.
// A renamed entry gets new headers: a fresh ustar header when the new name
// fits its name and prefix fields, else a pax extended header with the path,
// keeping the entry's other pax records. Global pax headers stay in place.
//
// The copy is taken only when every header checks out (checksums, numeric
// fields, sizes that stay inside the file) and holds nothing the copy does
// not understand fully: sparse files, multi-volume parts, volume labels and
// vendor extensions are left to the rewrite through the archive library.
#pragma once

#include "engine/copy_output.h"
#include "engine/tar_fields.h"
#include "engine/zip_central_directory.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class InputFile;

namespace tarformat {
constexpr std::uint64_t kDefaultRecord = 10240;  // 20 blocks: what tar tools pad to
}  // namespace tarformat

// One entry as stored: its own headers, then its data.
struct TarStoredEntry {
  std::string name;             // as the headers give it (pax path, GNU long name, or prefix and name)
  std::uint64_t size = 0;       // data bytes
  char type = '0';              // the header's type flag
  std::uint64_t offset = 0;     // its first header block (an extended header, or its own)
  std::uint64_t header_length = 0;  // all its header blocks, in bytes
  std::uint64_t data_length = 0;    // its data, padded to whole blocks
  std::uint64_t header_at = 0;      // its own ustar header
  std::uint64_t pax_at = 0, pax_length = 0;              // the body of its 'x' header (length 0: none)
  std::uint64_t long_link_at = 0, long_link_length = 0;  // its whole 'K' header and body (0: none)
};

// Global pax headers, copied where they stand: before entry `before`
// (the entry count for those after the last entry).
struct TarGlobalRun {
  std::uint64_t offset = 0, length = 0;
  std::size_t before = 0;
};

struct TarLayout {
  std::vector<TarStoredEntry> entries;
  std::vector<TarGlobalRun> globals;
  std::uint64_t end = 0;  // the end-of-archive block
  // The source's record: the output is padded to a multiple of it.
  std::uint64_t record = tarformat::kBlock;
};

// True when every entry of the archive can be copied as stored.
bool ReadTarLayout(InputFile& file, std::uint64_t file_size, TarLayout& layout);

// True when the stored entries are, one for one and in order, the entries
// the library gave: same names, sizes and symbolic links.
bool TarLayoutMatchesEntries(const TarLayout& layout, const std::vector<ListedEntry>& entries);

// What a rename rewrites of an entry, read from the source.
struct TarEntryHeaders {
  std::string header;       // its own 512-byte header
  std::string pax_records;  // the body of its 'x' header
  std::string long_link;    // its 'K' header and body, whole
};

// The header blocks of the entry under `new_name` (UTF-8): an 'x' header
// with the pax records other than the path (and the new path when the
// ustar fields cannot hold it), the 'K' blocks, then the entry's header with
// the new name and a new checksum. Empty when the name cannot be stored.
std::string RenamedTarHeaders(const TarEntryHeaders& headers, const std::string& new_name);

// The name a 512-byte header holds by itself (a POSIX header's prefix
// joined to its name field).
std::string TarHeaderName(const unsigned char* header);

// Writes the copy into a new file.
class TarCopier {
 public:
  TarCopier(InputFile& source, const TarLayout& layout) : source_(source), layout_(layout) {}

  // Writes the copy into `file`, the open file named `path`. False with the
  // message.
  bool Open(os::OutputFile& file, const std::string& path, std::string& message);
  // Writes on in `file`, the tar at `path` this run wrote, from its end-of-archive
  // block at `end`: its entries stay first.
  bool Continue(os::OutputFile& file, const std::string& path, std::uint64_t end, std::string& message);
  // Copies stored entry `index`, renamed when `new_name` is not empty, after
  // the global headers that stand before it.
  bool Copy(std::size_t index, const std::string& new_name, char* buffer, std::size_t buffer_size,
            std::string& message);
  // Writes the remaining global headers and the end of the archive, closes
  // the file and compares what it holds with what was meant to be written
  // (tar keeps no checksum of the data that a read-back could test).
  bool Finish(char* buffer, std::size_t buffer_size, std::string& message);

 private:
  bool CopyGlobals(std::size_t before, char* buffer, std::size_t buffer_size, std::string& message);
  bool CopyRun(std::uint64_t offset, std::uint64_t length, char* buffer, std::size_t buffer_size,
               std::string& message);
  bool PutMade(const std::string& bytes, std::string& message);
  bool WrittenAsMeant(char* buffer, std::size_t buffer_size, std::string& message);
  std::string NameAt(std::uint64_t output_offset) const;

  // Where each part of the output comes from: a run of the source, or
  // bytes made here (`made` indexes made_).
  struct Piece {
    std::uint64_t at = 0, length = 0;
    std::uint64_t source = 0;
    std::size_t made = SIZE_MAX;
  };
  struct Placed {
    std::uint64_t at = 0;
    std::size_t index = 0;
    std::string renamed;
  };

  InputFile& source_;
  const TarLayout& layout_;
  CopyOutput out_;
  std::string path_;
  std::size_t globals_done_ = 0;
  std::vector<Piece> pieces_;
  std::vector<std::string> made_;
  std::vector<Placed> placed_;  // where each copied entry starts, for naming a damaged one
};
