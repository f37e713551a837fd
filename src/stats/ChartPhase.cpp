/*
 * Takes each history through scaling and writing by its index, which must match the order of
 * kCharts; renaming is a separate pass, left to the caller's timing.
 */
#include "stats/ChartPhase.h"

#include "stats/ChartFiles.h"
#include "stats/ChartScale.h"

namespace vestra::stats {

void writeCharts(textio::OpenFiles& files, core::ChartLanguage language, const Histories& histories,
                 const std::function<void()>& afterFirstScaling) {
  for (std::size_t i = 0; i < kCharts.size(); ++i) {
    ChartScale scale = scaleCounts(histories[i]);
    // An empty std::function is skipped, since calling one throws.
    if (i == 0 && afterFirstScaling) afterFirstScaling();
    writeChartFiles(files, *kCharts[i], scale, language);
  }
}

void putChartsInPlace(host::Host& host) {
  for (const ChartLayout* chart : kCharts) putChartFilesInPlace(host, *chart);
}

}  // namespace vestra::stats
