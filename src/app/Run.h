// One run of VESTRA from the title screen to its end.
#pragma once

#include <string>

#include "core/RunOptions.h"
#include "host/Host.h"

namespace vestra::app {

// Exit statuses: 0 for a normal end, the missing-log end and the keyboard break; 1 when the
// run ended on the error path (or an option's output could not be written); 2 when the line
// held an unknown option and nothing was done.
inline constexpr int kExitOk = 0;
inline constexpr int kExitError = 1;
inline constexpr int kExitUsage = 2;

// `commandTail` is the program's arguments joined by single blanks. A night, or one of the
// options that never run one (Requests.h).
int run(host::Host& host, const std::string& commandTail);

// The night itself, with the switches and archive directory of the command words.
int runNight(host::Host& host, const core::RunOptions& options);

}  // namespace vestra::app
