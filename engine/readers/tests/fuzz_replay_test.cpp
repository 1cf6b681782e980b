// A bounded replay of the fuzz targets in the normal tests: every seed,
// cut at many places and with bytes changed at random (fixed seed), must
// go through the walks and decoders without a crash or a sanitizer report.
#include <gtest/gtest.h>

#include <random>

#include "engine/readers/fuzz/fuzz_targets.h"

namespace {

using Target = int (*)(const std::uint8_t*, std::size_t);

void Replay(Target target, const std::vector<std::string>& seeds, unsigned seed) {
  std::mt19937 random(seed);
  for (const std::string& input : seeds) {
    auto run = [&](const std::string& bytes) {
      target(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    };
    run(input);
    const std::size_t stride = input.size() / 97 + 1;
    for (std::size_t cut = 0; cut < input.size(); cut += stride) run(input.substr(0, cut));
    for (int round = 0; round < 200; ++round) {
      std::string changed = input;
      int flips = 1 + static_cast<int>(random() % 4);
      for (int f = 0; f < flips && !changed.empty(); ++f) {
        changed[random() % changed.size()] = static_cast<char>(random() & 0xFF);
      }
      run(changed);
    }
  }
}

TEST(FuzzReplay, EggWalk) { Replay(FuzzEggWalk, EggWalkSeeds(), 1); }
TEST(FuzzReplay, AlzWalk) { Replay(FuzzAlzWalk, AlzWalkSeeds(), 2); }
TEST(FuzzReplay, Decoders) { Replay(FuzzDecoders, DecoderSeeds(), 3); }

}  // namespace
