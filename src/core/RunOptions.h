// What the command words ask of a night: the switches and the archive directory. Filled once
// at the start of a run, read by every phase.
#pragma once

#include <string>

namespace vestra::core {

struct RunOptions {
  bool uploadList = false;    // U: appends VESTRA.UPL
  bool downloadList = false;  // D: appends VESTRA.DWL
  bool callerList = false;    // W: appends VESTRA.WHO
  bool zipLog = false;        // Z: rename in place, then hand the log to PKZIP
  bool charts = false;        // G: write the six chart screen files
  bool english = false;       // E: the chart files' headings and day labels in English
  std::string archiveDir;     // empty, or the last word ending in a directory separator
};

// The language of the chart files' headings and day labels: German unless E asks for English.
enum class ChartLanguage { german, english };
inline ChartLanguage chartLanguage(bool english) {
  return english ? ChartLanguage::english : ChartLanguage::german;
}

}  // namespace vestra::core
