// The program's exit statuses, shared by the night and by every option.
#pragma once

namespace vestra::app {

// 0 for a normal end, the missing-log end and the keyboard break; 1 when the run ended on the
// error path (or an option's output could not be written); 2 when the line held an unknown
// option and nothing was done.
inline constexpr int kExitOk = 0;
inline constexpr int kExitError = 1;
inline constexpr int kExitUsage = 2;

}  // namespace vestra::app
