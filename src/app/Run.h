// One night of VESTRA from the title screen to its end.
#pragma once

#include <string>

#include "app/ExitStatus.h"
#include "host/Host.h"

namespace vestra::app {

// The night itself, whatever options the words hold; `commandTail` as for run (Dispatch.h).
int runNight(host::Host& host, const std::string& commandTail);

}  // namespace vestra::app
