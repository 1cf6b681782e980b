// Cutting a finished archive into numbered pieces (".001" to ".999").
#pragma once

#include <cstdint>
#include <string>

// Set by SplitArchive when the archive fitted in one piece and nothing was cut;
// the add subcommand reads it right after the call.
extern bool SplitNotNeeded;

// The name of piece `number` of a set: base followed by ".%03d".
std::string VolumeName(const std::string& base, int number);

// Number of pieces of `pieceSize` bytes needed for `size` bytes, computed
// without overflow for any positive piece size.
std::int64_t PieceCount(std::int64_t size, std::int64_t pieceSize);

// Cuts `source` into pieces named after `base` and deletes the source. When
// the archive fits in one piece nothing is written, the source stays and
// SplitNotNeeded is set. Each piece is created only where nothing has its
// name (one that appeared after the check of all names stops the run with
// the same message as a stale one) and is reported on a flushed info line
// ("split piece=N") before a byte goes in. On failure no piece it wrote is
// left behind, and nothing it did not create is removed.
bool SplitArchive(const std::string& source, const std::string& base, std::int64_t pieceSize,
                  std::string& message);
