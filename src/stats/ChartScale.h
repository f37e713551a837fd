// One chart's five day counts turned into each day's share of the five-day total and the
// length of its bar.
#pragma once

#include <array>
#include <cstdint>

#include "stats/DayCounterFile.h"

namespace vestra::stats {

// The bar of a day that holds the whole five-day total.
inline constexpr int kFullBar = 56;

struct ChartScale {
  DayCounts dayCounts{};  // as stored; the number printed behind each bar
  // Sum of the counts that are not negative; 32 bits, so five busy days cannot overflow it.
  std::int32_t total = 0;
  std::array<float, kDays> percent{};              // 100 * count / total
  std::array<std::int16_t, kDays> wholePercent{};  // percent rounded, halves to even
  std::array<std::int16_t, kDays> barLength{};     // 0 to kFullBar
};

// A negative count (only a damaged or foreign file holds one) counts as 0 and gets no bar; a
// total of 0 gives every day 0 per cent and no bar.
ChartScale scaleCounts(const DayCounts& counts);

}  // namespace vestra::stats
