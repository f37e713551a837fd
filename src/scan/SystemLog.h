// SYSTEM.LOG, the board's activity log: the presence check that decides whether there is a
// day's log to process.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/Host.h"

namespace vestra::scan {

// The day's log as the night reads it: the file the probe opened, and how many of its bytes
// are the night's (the size it had when the night began).
struct LogSource {
  host::FileHandle handle;
  std::uint64_t size = 0;
};

// Ctrl-Z: the log's data ends at the first one.
inline constexpr char kEndOfData = 0x1A;

// The most bytes a log line holds; the 255th ends it.
inline constexpr std::size_t kLineLimit = 255;

// True (present) when the first five bytes sum to at least 161, or when the data before the
// first Ctrl-Z holds any byte other than blank, tab, CR and LF; so a day's log that starts
// with blank lines is never taken for a blank one. Creates an empty SYSTEM.LOG when there is
// none (the missing-log end deletes it again) and otherwise changes nothing. A log that is no
// regular file (a FIFO, a device, a directory) is error 75. A present log stays open in `log`
// for the night; a missing one is closed.
bool probeSystemLog(host::Host& host, host::OpenFile& log);

}  // namespace vestra::scan
