#include "stats/ChartPhase.h"

#include "stats/ChartFiles.h"
#include "stats/ChartScale.h"

namespace vestra::stats {

void runChartPhase(textio::OpenFiles& files, const app::DayLabels& labels,
                   console::Console& console) {
  bool first = true;
  for (const ChartSpec* spec : kCharts) {
    ChartScale scale = scaleChart(files, spec->counterFile);
    if (first) console.progressLine();
    first = false;
    writeChartFiles(files, *spec, scale, labels);
  }
}

}  // namespace vestra::stats
