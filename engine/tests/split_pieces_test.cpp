/*
 * Cuts small files in a scratch folder with direct calls to the splitter, using sizes that can be
 * counted by hand. A true result alone does not say that pieces were made, so the tests read the
 * global SplitNotNeeded right after the call. Stdout is captured where a cut is expected to
 * succeed, because the splitter prints its event lines there.
 */
#include "engine/split_pieces.h"

#include "engine/tests/scratch_dir.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

std::string Bytes(std::size_t n) {
  std::string s(n, '\0');
  // The values repeat only after 256 bytes, as 7 is odd, so a piece cut a few bytes off does not
  // match.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + 3);
  return s;
}

TEST(SplitArchive, CutsPiecesAndDeletesSource) {
  ScratchDir dir;
  const std::string source = dir / "a.tmp";
  const std::string base = dir / "a.zip";
  WriteFile(source, "0123456789");
  std::string message;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(SplitArchive(source, base, 4, message)) << message;
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "{\"op\":\"info\",\"msg\":\"split piece=1\"}\n{\"op\":\"info\",\"msg\":\"split piece=2\"}\n"
            "{\"op\":\"info\",\"msg\":\"split piece=3\"}\n{\"op\":\"info\",\"msg\":\"split parts=3\"}\n");
  EXPECT_FALSE(SplitNotNeeded);
  EXPECT_EQ(ReadFile(base + ".001"), "0123");
  EXPECT_EQ(ReadFile(base + ".002"), "4567");
  EXPECT_EQ(ReadFile(base + ".003"), "89");
  EXPECT_FALSE(std::filesystem::exists(source));
}

TEST(SplitArchive, NothingToCut) {
  ScratchDir dir;
  const std::string source = dir / "a.tmp";
  WriteFile(source, "0123456789");
  std::string message;
  // Ten bytes fit in one piece at each of these sizes. The call still succeeds, but the source
  // stays, whereas a cut deletes it.
  for (std::int64_t size : {std::int64_t{10}, std::int64_t{11}, std::numeric_limits<std::int64_t>::max()}) {
    ASSERT_TRUE(SplitArchive(source, dir / "a.zip", size, message)) << size;
    EXPECT_TRUE(SplitNotNeeded);
    EXPECT_TRUE(std::filesystem::exists(source));
    EXPECT_FALSE(std::filesystem::exists(dir / "a.zip.001"));
  }
}

TEST(SplitArchive, PieceLimits) {
  ScratchDir dir;
  const std::string source = dir / "a.tmp";
  std::string message;
  WriteFile(source, Bytes(1000));
  EXPECT_FALSE(SplitArchive(source, dir / "a.zip", 1, message));
  EXPECT_EQ(message, "분할: 조각이 999개를 넘습니다 — 더 큰 크기로 나누십시오.");
  EXPECT_TRUE(std::filesystem::exists(source));

  WriteFile(source, Bytes(999));
  testing::internal::CaptureStdout();
  ASSERT_TRUE(SplitArchive(source, dir / "a.zip", 1, message)) << message;
  testing::internal::GetCapturedStdout();
  // The last one-byte piece holds the byte at offset 998: 998 * 7 + 3 = 6989, which is 77 modulo
  // 256.
  EXPECT_EQ(ReadFile(dir / "a.zip.999"), Bytes(999).substr(998));
}

TEST(SplitArchive, StalePieceRefusesBeforeWriting) {
  ScratchDir dir;
  const std::string source = dir / "a.tmp";
  WriteFile(source, "0123456789");
  // Ten bytes at 4 need only pieces 1 to 3, yet a leftover piece 500 refuses the split.
  WriteFile(dir / "a.zip.500", "stale");
  std::string message;
  EXPECT_FALSE(SplitArchive(source, dir / "a.zip", 4, message));
  EXPECT_EQ(message, "분할: 같은 이름의 조각이 이미 있습니다(" + (dir / "a.zip.500") +
                         "). 지우거나 다른 이름을 쓰십시오.");
  EXPECT_FALSE(std::filesystem::exists(dir / "a.zip.001"));
  EXPECT_TRUE(std::filesystem::exists(source));
}

TEST(SplitArchive, UnreadableSourceSize) {
  ScratchDir dir;
  std::string message;
  EXPECT_FALSE(SplitArchive(dir / "missing", dir / "a.zip", 4, message));
  EXPECT_EQ(message.rfind("분할: 크기를 못 읽었습니다: ", 0), 0u) << message;
}

TEST(PieceCount, NoOverflow) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(PieceCount(10, 4), 3);
  EXPECT_EQ(PieceCount(8, 4), 2);
  EXPECT_EQ(PieceCount(kMax, kMax), 1);
  // One whole piece and one byte over. Rounding up by adding the piece size first would overflow
  // here.
  EXPECT_EQ(PieceCount(kMax, kMax - 1), 2);
  EXPECT_EQ(PieceCount(1, kMax), 1);
  EXPECT_EQ(PieceCount(0, 4), 0);
}

TEST(VolumeName, ThreeDigits) {
  EXPECT_EQ(VolumeName("x.zip", 1), "x.zip.001");
  EXPECT_EQ(VolumeName("x.zip", 999), "x.zip.999");
}

}  // namespace
