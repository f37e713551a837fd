// The command words: switches and the archive directory, the only configuration there is.
#pragma once

#include <string>
#include <string_view>

namespace vestra::app {

struct RunOptions {
  bool uploadList = false;    // U: pass 1 appends VESTRA.UPL
  bool downloadList = false;  // D: pass 2 appends VESTRA.DWL
  bool callerList = false;    // W: pass 1 appends VESTRA.WHO
  bool zipLog = false;        // Z: rename in place, then hand the log to PKZIP
  bool charts = false;        // G: write the six chart screen files
  std::string archiveDir;     // empty, or the last word ending in a directory separator
};

struct DayLabels {
  std::string dayWord = "TAG";               // 3 characters
  std::string recentDayLabel = " GESTERN ";  // 9 characters
};

// Splits the tail (leading blanks are dropped) at every blank, so two blanks in a row give an
// empty word, and examines every word. A word ending in one of `directoryWordEnds` becomes
// the archive directory (the last such word wins); the one-letter words U D W Z G E, in either
// case, set their switch; anything else is ignored without a message.
RunOptions parseCommandTail(std::string_view tail, DayLabels& labels,
                            std::string_view directoryWordEnds = "\\");

}  // namespace vestra::app
