// The scan state that the list writers share for the whole scan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/ActivityCounts.h"

namespace vestra::scan {

enum class SessionState : std::uint8_t {
  idle = 0,       // no caller line pending
  expecting = 1,  // a "***" line was just read: the next line is the caller line
  captured = 2,   // a caller line waits to head its session's first transfer
};

// A copy of one line that outlasts the block it was read from. Its memory grows only for a
// longer line than any before, so that each of a dense log's millions of caller lines costs
// a copy and nothing else.
class HeldLine {
 public:
  HeldLine& operator=(std::string_view line) {
    if (line.size() > bytes_.size()) bytes_.resize(line.size());
    // An empty line may have no bytes behind it at all, which memcpy must not be given.
    if (!line.empty()) std::memcpy(bytes_.data(), line.data(), line.size());
    size_ = line.size();
    return *this;
  }
  operator std::string_view() const { return {bytes_.data(), size_}; }
  friend bool operator==(const HeldLine& held, std::string_view line) {
    return std::string_view(held) == line;
  }

 private:
  std::string bytes_;
  std::size_t size_ = 0;
};

struct ScanContext {
  // The caller-line state of the upload and caller lists, and the download list's own: each
  // transfer list returns to idle once it has written a session's caller line.
  SessionState sessionState = SessionState::idle;
  SessionState downloadState = SessionState::idle;
  HeldLine callerLine;  // the line after the most recent "***" line
  core::ActivityCounts counts;
  std::int64_t lineIndex = 0;  // log lines read so far
};

}  // namespace vestra::scan
