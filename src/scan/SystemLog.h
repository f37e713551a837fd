// SYSTEM.LOG, the board's activity log: the presence check that decides whether there is a
// day's log to process.
#pragma once

#include "textio/TextFile.h"

namespace vestra::scan {

inline constexpr char kSystemLogName[] = "SYSTEM.LOG";

// True (present) when the first five bytes sum to at least 161, or when the data before the
// first Ctrl-Z holds any byte other than blank, tab, CR and LF; so a day's log that starts
// with blank lines is never taken for a blank one. Creates an empty SYSTEM.LOG when there is
// none (the missing-log end deletes it again) and otherwise changes nothing.
bool probeSystemLog(textio::OpenFiles& files);

}  // namespace vestra::scan
