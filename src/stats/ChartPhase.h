// The last phase of a run with the chart switch: the three charts scaled and written in turn.
#pragma once

#include "console/Console.h"
#include "core/RunOptions.h"
#include "textio/TextFile.h"

namespace vestra::stats {

// Scales and writes the upload, caller and download charts one after another, each scaled
// only once the files before it are closed. The progress line is shown once, after the
// upload counts are scaled and before the first chart file is created. A failure ends the
// phase there: the charts written before it stay complete, later ones are not written.
void runChartPhase(textio::OpenFiles& files, const core::DayLabels& labels,
                   console::Console& console);

}  // namespace vestra::stats
