#include "stats/ChartScale.h"

#include <cmath>

namespace vestra::stats {
namespace {

// The nearest integer, a value halfway between two going to the even one.
double roundHalfEven(double value) {
  double below = std::floor(value);
  double fraction = value - below;
  if (fraction > 0.5) return below + 1;
  if (fraction < 0.5) return below;
  return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

}  // namespace

ChartScale scaleCounts(const DayCounts& counts) {
  ChartScale scale;
  scale.dayCounts = counts;
  for (std::int16_t count : counts) {
    if (count > 0) scale.total += count;
  }
  if (scale.total == 0) return scale;

  for (int day = 0; day < kDays; ++day) {
    if (counts[day] <= 0) continue;
    // Single precision throughout: 100 * count is exact in a float, and the quotient is
    // rounded once to the nearest float.
    float percent = 100.0f * static_cast<float>(counts[day]) / static_cast<float>(scale.total);
    scale.percent[day] = percent;
    scale.wholePercent[day] = static_cast<std::int16_t>(roundHalfEven(percent));
    auto product = static_cast<std::int16_t>(scale.wholePercent[day] * kFullBar);
    scale.barLength[day] = static_cast<std::int16_t>(roundHalfEven(product / 100.0));
  }
  return scale;
}

}  // namespace vestra::stats
