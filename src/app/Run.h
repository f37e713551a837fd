// One night of VESTRA from the title screen to its end.
#pragma once

#include <string>

#include "app/ExitStatus.h"
#include "core/RunOptions.h"
#include "host/Host.h"

namespace vestra::app {

// The night itself, with the switches and archive directory of the command words (Dispatch.h
// reads them).
int runNight(host::Host& host, const core::RunOptions& options);

}  // namespace vestra::app
