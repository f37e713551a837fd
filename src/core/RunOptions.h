// What the command words ask of a night: the switches, the archive directory and the chart
// labels. Filled once at the start of a run, read by every phase.
#pragma once

#include <string>

namespace vestra::core {

struct RunOptions {
  bool uploadList = false;    // U: appends VESTRA.UPL
  bool downloadList = false;  // D: appends VESTRA.DWL
  bool callerList = false;    // W: appends VESTRA.WHO
  bool zipLog = false;        // Z: rename in place, then hand the log to PKZIP
  bool charts = false;        // G: write the six chart screen files
  std::string archiveDir;     // empty, or the last word ending in a directory separator
};

struct DayLabels {
  std::string dayWord = "TAG";               // 3 characters
  std::string recentDayLabel = " GESTERN ";  // 9 characters

  // What the word E asks for.
  static DayLabels english() { return DayLabels{"DAY", "YESTERDAY"}; }
  bool isEnglish() const { return dayWord == "DAY"; }
};

}  // namespace vestra::core
