// Writes the seed corpus of each fuzz target into <folder>/<target>/.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "engine/readers/fuzz/fuzz_targets.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root = argv[1];
  const std::pair<const char*, std::vector<std::string>> sets[] = {
      {"egg_walk", EggWalkSeeds()}, {"alz_walk", AlzWalkSeeds()}, {"decoders", DecoderSeeds()}};
  for (const auto& [name, seeds] : sets) {
    // Makes the root too and accepts folders that exist, so a second run works: seeds of the same
    // number are overwritten, higher ones from a longer run stay.
    std::filesystem::create_directories(root / name);
    for (std::size_t i = 0; i < seeds.size(); ++i) {
      // Binary mode keeps Windows from turning a newline byte into two.
      std::ofstream out(root / name / ("seed-" + std::to_string(i)), std::ios::binary);
      out.write(seeds[i].data(), static_cast<std::streamsize>(seeds[i].size()));
    }
  }
  return 0;
}
