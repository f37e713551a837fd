#include "stats/ChartPhase.h"

#include "stats/ChartFiles.h"
#include "stats/ChartScale.h"

namespace vestra::stats {

void runChartPhase(textio::OpenFiles& files, const core::DayLabels& labels,
                   console::Console& console) {
  bool first = true;
  for (const ChartSpec* chart : kCharts) {
    ChartScale scale = scaleChart(files, chart->counterFile);
    if (first) console.progressLine();
    first = false;
    writeChartFiles(files, *chart, scale, labels);
  }
}

}  // namespace vestra::stats
