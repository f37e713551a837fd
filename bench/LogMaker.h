// Realistic board logs of any size for benchmarks: caller sessions of a German board between
// the lines of its mailer and tosser, the tag at bytes 18 to 20, CR LF line ends, and now and
// then a line with commas, a quoted line, a line longer than 255 bytes, an empty line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vestra::bench {

// What a log holds, as a run counts it (tags) and as `wc -l` does (lines).
struct LogCounts {
  std::uint64_t bytes = 0;
  std::uint64_t lines = 0;
  std::uint64_t callers = 0;
  std::uint64_t uploads = 0;
  std::uint64_t downloads = 0;
};

class LogMaker {
 public:
  // `sessionSpacing` is the mean distance in bytes from one session start to the next; what a
  // session leaves of it is filled with untagged mailer lines. 0 puts the sessions back to
  // back, as on a typical night.
  explicit LogMaker(std::uint64_t seed = 1, std::size_t sessionSpacing = 0);

  // Appends the lines of one caller session and the mailer lines that follow it.
  void appendSession(std::string& out);
  // Appends a session of six lines and nothing between the sessions: the start, the caller,
  // one transfer between two other doings, the end. With every list on, the lists take about
  // as many bytes as the log.
  void appendDenseSession(std::string& out);

  // Everything appended so far.
  const LogCounts& counts() const { return counts_; }

 private:
  std::uint32_t next(std::uint32_t bound);
  bool oneIn(std::uint32_t n) { return next(n) == 0; }
  void stamp(std::string& out);
  void line(std::string& out, const char* text);
  void quotedLine(std::string& out, const char* text);
  void activityLine(std::string& out);
  void transferLine(std::string& out, const char* kind);
  void mailerLine(std::string& out);

  std::uint64_t state_;
  std::size_t spacing_;
  std::uint32_t seconds_ = 0;
  LogCounts counts_;
};

// The most sessions a large log gets: every count stays well below what a counter file holds
// (32,767), so a run over it ends normally.
inline constexpr std::uint64_t kMostSessions = 20000;

// The spacing of a large log of `bytes`: a session every 64 KiB, further apart where that
// would give more than kMostSessions.
std::size_t sessionSpacingFor(std::uint64_t bytes);

// About `bytes` of large log (whole sessions only), spaced by sessionSpacingFor.
std::string makeLog(std::size_t bytes, std::uint64_t seed = 1);

}  // namespace vestra::bench
