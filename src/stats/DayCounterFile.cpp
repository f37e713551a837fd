/*
 * Decodes and re-encodes a counter file's ten bytes in a fixed byte order, whatever the host's
 * own. Reading and rolling share dayCountsOf, so a short or empty file gives zeros in both.
 * rolledHistory only builds the new bytes and leaves writing them to its caller.
 */
#include "stats/DayCounterFile.h"

#include <bit>
#include <limits>

#include "core/RunError.h"

namespace vestra::stats {
namespace {

constexpr std::size_t kRecordBytes = 2;

void appendRecord(std::string& bytes, std::int16_t value) {
  auto bits = std::bit_cast<std::uint16_t>(value);
  bytes.push_back(static_cast<char>(bits & 0xFF));
  bytes.push_back(static_cast<char>(bits >> 8));
}

}  // namespace

DayCounts dayCountsOf(std::string_view bytes) {
  std::array<unsigned char, kHistoryBytes> history{};  // what the file lacks stays 0
  for (std::size_t i = 0; i < std::min(bytes.size(), kHistoryBytes); ++i) {
    history[i] = static_cast<unsigned char>(bytes[i]);
  }
  DayCounts counts{};
  for (int day = 0; day < kDays; ++day) {
    auto low = history[day * kRecordBytes];
    auto high = history[day * kRecordBytes + 1];
    // The low byte comes first: 0x2C 0x01 gives 0x012C, which is 300, and 0xFF 0xFF gives -1.
    counts[day] = std::bit_cast<std::int16_t>(static_cast<std::uint16_t>(low | high << 8));
  }
  return counts;
}

std::string rolledHistory(std::string_view bytes, std::int64_t latestCount,
                          const std::string& name) {
  // Checked before the cast to 16 bits, which would turn 32768 into -32768.
  if (latestCount < std::numeric_limits<std::int16_t>::min() ||
      latestCount > std::numeric_limits<std::int16_t>::max()) {
    throw core::RunError(core::error::kOverflow, "store count in " + name,
                         std::to_string(latestCount) +
                             (latestCount > 0 ? " is more than 32767" : " is less than -32768") +
                             ", the limit of a counter file's record");
  }
  DayCounts old = dayCountsOf(bytes);
  std::string history;
  // Starts at 1 to drop the oldest day: 1 2 3 4 5 with a latest count of 9 becomes 2 3 4 5 9.
  for (int day = 1; day < kDays; ++day) appendRecord(history, old[day]);
  appendRecord(history, static_cast<std::int16_t>(latestCount));
  return history;
}

DayCounts readDayCounts(host::Host& host, const std::string& name) {
  if (host.pathKind(name) == host::PathKind::missing) return DayCounts{};
  host::OpenFile file(host, host.open(name, host::OpenMode::read));
  return dayCountsOf(host::readAtMost(host, file.handle(), kHistoryBytes));
}

}  // namespace vestra::stats
