// --dry-run: the night with the given words through a host that reads for real and writes
// nothing, then what it would have done, on standard output.
#pragma once

#include <string>

#include "core/RunOptions.h"
#include "host/Host.h"

namespace vestra::app {

// Ends with the status the real night would have, naming the error it would record.
int dryRun(host::Host& host, const core::RunOptions& options);

}  // namespace vestra::app
