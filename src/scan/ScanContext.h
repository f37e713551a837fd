// The scan state that the two passes and the list writers share for the whole run.
#pragma once

#include <cstdint>
#include <string>

#include "scan/ActivityCounts.h"

namespace vestra::scan {

enum class SessionState : std::uint8_t {
  idle = 0,       // no caller line pending
  expecting = 1,  // a "***" line was just read: the next line is the caller line
  captured = 2,   // a caller line waits to head its session's first transfer
};

// The transfer list being written in the current pass.
enum class ListKind : std::uint8_t { none = 0, downloads = 1, uploads = 2 };

struct ScanContext {
  SessionState sessionState = SessionState::idle;
  std::string callerLine;  // the line after the most recent "***" line
  ListKind listKind = ListKind::none;
  ActivityCounts counts;       // counted in pass 1 only
  std::int64_t lineIndex = 0;  // log lines read so far in the current pass
};

}  // namespace vestra::scan
