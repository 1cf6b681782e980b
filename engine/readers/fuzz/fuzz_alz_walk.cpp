// libFuzzer program for one of the readers' fuzz targets.
#include "engine/readers/fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { return FuzzAlzWalk(data, size); }
