// Realistic board logs of any size for benchmarks: caller sessions of a German board, with
// the tag at bytes 18 to 20, commas inside lines, CR LF line ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vestra::bench {

class LogMaker {
 public:
  explicit LogMaker(std::uint64_t seed = 1) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}

  // Appends the lines of one caller session (now and then a system line before it).
  void appendSession(std::string& out);

 private:
  std::uint32_t next(std::uint32_t bound);
  void stamp(std::string& out);

  std::uint64_t state_;
  int minutes_ = 0;
};

// About `bytes` of log, whole sessions only.
std::string makeLog(std::size_t bytes, std::uint64_t seed = 1);

}  // namespace vestra::bench
