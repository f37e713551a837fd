// The last phase of a night with the chart switch: the three charts scaled and written in turn.
#pragma once

#include <array>
#include <functional>

#include "core/RunOptions.h"
#include "host/Host.h"
#include "stats/DayCounterFile.h"
#include "textio/TextFile.h"

namespace vestra::stats {

// The five-day histories in the order of the charts: uploads, callers, downloads.
using Histories = std::array<DayCounts, 3>;

// Scales and writes the upload, caller and download charts one after another under their
// temporary names (see writeChartFiles: each file stays open in `files`). `afterFirstScaling`
// runs once, after the upload counts are scaled and before the first chart file is created.
// Until putChartsInPlace every chart is yesterday's.
void writeCharts(textio::OpenFiles& files, core::ChartLanguage language, const Histories& histories,
                 const std::function<void()>& afterFirstScaling);

// The six files, written and closed, take their names (putChartFilesInPlace for each chart).
// Called once they are durable: a rename that reached the disk before the data could leave an
// empty chart after a power cut.
void putChartsInPlace(host::Host& host);

}  // namespace vestra::stats
