// The listing's times: EGG's Windows times and ALZ's DOS date-times, both
// read as local wall-clock time; anything at or before 1970, or not a
// calendar date, lists without a time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "engine/readers/native_ops.h"

namespace {

void UseUtc() {
#ifdef _WIN32
  _putenv_s("TZ", "UTC0");
  _tzset();
#else
  setenv("TZ", "UTC0", 1);
  tzset();
#endif
}

constexpr std::uint64_t kEpoch = 116444736000000000ull;

TEST(ListTimes, EggAndAlz) {
  UseUtc();
  EXPECT_EQ(EggListTime(0), 0);
  EXPECT_EQ(EggListTime(kEpoch), 0);
  EXPECT_EQ(EggListTime(kEpoch - 1), 0);
  EXPECT_EQ(EggListTime(kEpoch + 10000000ull), 1);
  EXPECT_EQ(EggListTime(kEpoch + 10000000ull * 1704164645ull + 9999999ull), 1704164645);

  auto dos = [](int year, int month, int day, int hour, int minute, int second) {
    return static_cast<std::uint32_t>(((year - 1980) << 25) | (month << 21) | (day << 16) | (hour << 11) |
                                      (minute << 5) | (second / 2));
  };
  EXPECT_EQ(AlzListTime(0), 0);
  EXPECT_EQ(AlzListTime(dos(2024, 13, 1, 0, 0, 0)), 0);
  EXPECT_EQ(AlzListTime(dos(2024, 0, 1, 0, 0, 0)), 0);
  EXPECT_EQ(AlzListTime(dos(2024, 1, 0, 0, 0, 0)), 0);
  EXPECT_EQ(AlzListTime(dos(2024, 1, 2, 3, 4, 5)), 1704164644);  // seconds are stored halved
}

}  // namespace
