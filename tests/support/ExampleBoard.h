// The board the example nights of the tests run on, and what the next run does first with
// a night a stopped run left: for tests that need a night of some substance, not a case of
// their own.
#pragma once

#include <string>

#include "host/Host.h"
#include "support/BoardDir.h"

namespace vestra::testkit {

// The day's log: two callers, two uploads and two downloads.
extern const char kExampleLog[];

// The day's log beside last night's uploads, callers and upload chart, an old error record,
// two of the three counter files and the archive directory ARCH.
void putExampleBoard(const BoardDir& board);

// Locks the board and settles the night a stopped run left in its journal, as the next run
// does before its own night.
void recoverBoard(host::Host& host);
void recoverBoard(const std::string& boardDirectory);

}  // namespace vestra::testkit
