// What the program does with its command line: a night, the dry run, or one of the options
// that never run one (Requests.h); a mistyped option or root in a directory others may
// change stops it before any of them.
#pragma once

#include <string>

#include "app/ExitStatus.h"
#include "host/Host.h"

namespace vestra::app {

// `commandTail` is the program's arguments joined by single blanks; returns the exit status.
int run(host::Host& host, const std::string& commandTail);

}  // namespace vestra::app
