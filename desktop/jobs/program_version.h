// The desktop program's version, the one CMake project version that the
// manifests and resources also carry.
#pragma once

namespace qbzip {

// "0.11.14": the text lives for the whole process.
const char* ProgramVersion();

}  // namespace qbzip
