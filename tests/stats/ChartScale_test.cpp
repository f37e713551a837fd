/*
 * Checks how scaleCounts turns five day counts into a total, single precision shares, whole
 * percentages and bar lengths. A table covers rounding, totals past 16 bits, days without any
 * count and negative counts. Two smaller tests pin the unrounded share and the step from the whole
 * percentage to the bar.
 */
#include "stats/ChartScale.h"

#include <gtest/gtest.h>

#include "support/BoardDir.h"
#include "support/TestHost.h"

namespace vestra::stats {
namespace {

using Fives = std::array<std::int16_t, kDays>;

TEST(ChartScale, WholePercentAndBarRoundHalvesToEven) {
  struct Case {
    DayCounts counts;
    std::int32_t total;
    Fives wholePercent;
    Fives barLength;
  };
  // In the first row the total is 3 + 5 + 0 + 2 + 10 = 20, so the count 3 is 15 percent and its
  // bar is 15 * 0.56 = 8.4, rounded to 8. Days are rounded one by one, so the percentages need not
  // add up to 100: the second row gives four times 12 and once 50, which is 98.
  const Case cases[] = {
      {{3, 5, 0, 2, 10}, 20, {15, 25, 0, 10, 50}, {8, 14, 0, 6, 28}},
      {{1, 1, 1, 1, 4}, 8, {12, 12, 12, 12, 50}, {7, 7, 7, 7, 28}},   // 12.5 gives 12
      {{3, 3, 1, 1, 0}, 8, {38, 38, 12, 12, 0}, {21, 21, 7, 7, 0}},   // 37.5 gives 38
      {{1, 0, 0, 0, 199}, 200, {0, 0, 0, 0, 100}, {0, 0, 0, 0, 56}},  // 0.5 and 99.5
      {{3, 0, 0, 0, 197}, 200, {2, 0, 0, 0, 98}, {1, 0, 0, 0, 55}},   // 1.5 and 98.5
      {{0, 0, 0, 0, 7}, 7, {0, 0, 0, 0, 100}, {0, 0, 0, 0, 56}},
      {{10, 10, 10, 10, 10}, 50, {20, 20, 20, 20, 20}, {11, 11, 11, 11, 11}},
      {{1, 1, 1, 1, 1}, 5, {20, 20, 20, 20, 20}, {11, 11, 11, 11, 11}},
      {{1, 0, 0, 0, 9999}, 10000, {0, 0, 0, 0, 100}, {0, 0, 0, 0, 56}},
      {{2, 9, 89, 0, 0}, 100, {2, 9, 89, 0, 0}, {1, 5, 50, 0, 0}},
      {{1, 10, 90, 0, -1}, 101, {1, 10, 89, 0, 0}, {1, 6, 50, 0, 0}},
      // The total no longer overflows 16 bits.
      {{8000, 8000, 8000, 8000, 8000}, 40000, {20, 20, 20, 20, 20}, {11, 11, 11, 11, 11}},
      {{32767, 32767, 32767, 32767, 32767}, 163835, {20, 20, 20, 20, 20}, {11, 11, 11, 11, 11}},
      // Five quiet days: no division, no bars.
      {{0, 0, 0, 0, 0}, 0, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
      // Negative counts (a damaged file) count as 0 and draw nothing.
      {{-5, 3, 0, 0, 1}, 4, {0, 75, 0, 0, 25}, {0, 42, 0, 0, 14}},
      {{-5, 5, 0, 0, 0}, 5, {0, 100, 0, 0, 0}, {0, 56, 0, 0, 0}},
      {{-32768, -1, 0, 0, 0}, 0, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.counts[0] << " " << c.counts[1] << " " << c.counts[2]
                                    << " " << c.counts[3] << " " << c.counts[4]);
    ChartScale scale = scaleCounts(c.counts);
    // The counts come back as given, negatives included. In the row -5, 3, 0, 0, 1 the -5 stays in
    // dayCounts but adds nothing to the total of 4.
    EXPECT_EQ(scale.dayCounts, c.counts);
    EXPECT_EQ(scale.total, c.total);
    EXPECT_EQ(scale.wholePercent, c.wholePercent);
    EXPECT_EQ(scale.barLength, c.barLength);
  }
}

TEST(ChartScale, PercentIsTheSinglePrecisionShare) {
  ChartScale scale = scaleCounts({1, 1, 1, 0, 0});
  // The comparison is exact, without a tolerance, so the share of 1 in 3 must equal the float
  // quotient 100 / 3 to the last bit.
  for (int day = 0; day < 3; ++day) EXPECT_EQ(scale.percent[day], 100.0f / 3.0f);
  EXPECT_EQ(scale.percent[3], 0.0f);
  EXPECT_EQ(scaleCounts({1, 0, 0, 0, 7}).percent[0], 12.5f);
}

TEST(ChartScale, BarFollowsTheWholePercentage) {
  // The bar is 0.56 of the whole percentage, rounded: every whole percentage in turn.
  const std::pair<int, int> expected[] = {{0, 0},   {1, 1},   {2, 1},   {9, 5},
                                          {10, 6},  {25, 14}, {50, 28}, {75, 42},
                                          {89, 50}, {90, 50}, {99, 55}, {100, 56}};
  for (auto [percent, bar] : expected) {
    // The first day holds `percent` of a total of 100.
    DayCounts counts{static_cast<std::int16_t>(percent), static_cast<std::int16_t>(100 - percent),
                     0, 0, 0};
    // Two counts that add up to 100 make the first count its own percentage. With 25 and 75 the
    // first day has 25 percent and a bar of 25 * 0.56 = 14.
    ChartScale scale = scaleCounts(counts);
    EXPECT_EQ(scale.wholePercent[0], percent);
    EXPECT_EQ(scale.barLength[0], bar) << percent;
  }
}

}  // namespace
}  // namespace vestra::stats
