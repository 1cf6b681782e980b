// Where a compressed tar's data ends in its file, as the library's filter
// reads it: after the last gzip member, bzip2 stream, xz stream (with its
// padding), zstd frame or lz4 frame it takes as the tar's continuation.
// What stands behind that is never read as the tar, so an edit, which
// writes the tar anew, would drop it.
#pragma once

#include <cstdint>

struct archive;
class InputFile;

// The end of the compressed data in `file` (`size` bytes) once `reader`, a
// reader of that file with one filter, has read its data to the end. False
// when the end cannot be told (an lz4 frame the walk cannot follow).
bool CompressedDataEnd(archive* reader, InputFile& file, std::uint64_t size, std::uint64_t& end);
