// The last phase of a night with the chart switch: the three charts scaled and written in turn.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "core/RunOptions.h"
#include "stats/DayCounterFile.h"
#include "textio/TextFile.h"

namespace vestra::stats {

// The five-day histories in the order of the charts: uploads, callers, downloads.
using Histories = std::array<DayCounts, 3>;

// Scales and writes the upload, caller and download charts one after another (see
// writeChartFiles: each file replaces the old one whole and stays open in `files`).
// `afterFirstScaling` runs once, after the upload counts are scaled and before the first chart
// file is created. A failure ends the phase there: the charts written before it are complete,
// later ones keep yesterday's files.
void writeCharts(textio::OpenFiles& files, const core::DayLabels& labels,
                 const Histories& histories, const std::function<void()>& afterFirstScaling);

// The temporary names of the six chart files.
std::vector<std::string> chartTemporaryNames();

}  // namespace vestra::stats
