// The scan state that the list writers share for the whole scan.
#pragma once

#include <cstdint>
#include <string>

#include "core/ActivityCounts.h"

namespace vestra::scan {

enum class SessionState : std::uint8_t {
  idle = 0,       // no caller line pending
  expecting = 1,  // a "***" line was just read: the next line is the caller line
  captured = 2,   // a caller line waits to head its session's first transfer
};

struct ScanContext {
  // The caller-line state of the upload and caller lists, and the download list's own: each
  // transfer list returns to idle once it has written a session's caller line.
  SessionState sessionState = SessionState::idle;
  SessionState downloadState = SessionState::idle;
  std::string callerLine;  // the line after the most recent "***" line
  core::ActivityCounts counts;
  std::int64_t lineIndex = 0;  // log lines read so far
};

}  // namespace vestra::scan
