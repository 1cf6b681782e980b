// Reads through a window answer as reads of the file itself do: within a
// window, across its edge, larger than it, backwards and at the end.
#include "engine/os/input_file.h"
#include "engine/tests/scratch_dir.h"
#include "engine/windowed_file.h"

#include <gtest/gtest.h>

#include <random>

TEST(WindowedFile, ReadsAsTheFileHolds) {
  ScratchDir dir;
  std::string bytes(300'000, '\0');
  std::mt19937 random(38);
  for (char& c : bytes) c = static_cast<char>(random());
  WriteFile(dir / "data", bytes);
  InputFile file;
  ASSERT_TRUE(file.Open(dir / "data"));
  WindowedFile windowed(file, bytes.size());
  const struct {
    std::uint64_t at;
    std::size_t count;
  } fixed[] = {{0, 512}, {512, 512}, {65'000, 1'000}, {1'024, 200'000}, {10, 5}, {299'500, 512}, {300'000, 512}};
  std::vector<std::pair<std::uint64_t, std::size_t>> reads;
  for (const auto& read : fixed) reads.emplace_back(read.at, read.count);
  for (int i = 0; i < 300; ++i) reads.emplace_back(random() % 310'000, random() % 3 == 0 ? random() % 150'000 : random() % 2'000);
  std::string out;
  for (const auto& [at, count] : reads) {
    out.assign(count, '\x55');
    const std::size_t want = at >= bytes.size() ? 0 : std::min<std::size_t>(count, bytes.size() - at);
    ASSERT_EQ(windowed.ReadAt(at, out.data(), count), want) << at << " " << count;
    ASSERT_EQ(out.substr(0, want), bytes.substr(std::min<std::size_t>(at, bytes.size()), want)) << at << " " << count;
  }
}
