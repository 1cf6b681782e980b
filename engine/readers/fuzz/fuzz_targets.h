// The readers' fuzz entry points: the EGG and ALZ directory walks (with
// every listed entry decoded) and the decoders fed directly. The libFuzzer
// programs call one each; the normal tests replay a seed corpus through
// all of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

int FuzzEggWalk(const std::uint8_t* data, std::size_t size);
int FuzzAlzWalk(const std::uint8_t* data, std::size_t size);
// The first 16 bytes describe an entry (format, method, sizes, CRC); the
// rest is its packed data.
int FuzzDecoders(const std::uint8_t* data, std::size_t size);

// Seed inputs for each target, made by the fixture writer.
std::vector<std::string> EggWalkSeeds();
std::vector<std::string> AlzWalkSeeds();
std::vector<std::string> DecoderSeeds();
