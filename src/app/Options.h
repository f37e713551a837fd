// The options that never run a night: they print to standard output and change nothing.
#pragma once

#include "host/Host.h"

namespace vestra::app {

// Usage: the words, the options, the files, the exit statuses and where the manual is.
int showHelp(host::Host& host);
// The package version and the version the screens and chart files show.
int showVersion(host::Host& host);
// The three five-day histories as a table, read from the counter files without creating or
// changing any; 1 with a diagnostic when one cannot be read.
int showHistory(host::Host& host);

}  // namespace vestra::app
