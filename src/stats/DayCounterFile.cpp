#include "stats/DayCounterFile.h"

#include <bit>
#include <limits>

#include "host/RunError.h"

namespace vestra::stats {
namespace {

constexpr std::size_t kRecordBytes = 2;
constexpr std::size_t kHistoryBytes = kDays * kRecordBytes;

std::int16_t storedCount(std::int64_t count, const std::string& name) {
  if (count < std::numeric_limits<std::int16_t>::min() ||
      count > std::numeric_limits<std::int16_t>::max()) {
    throw host::RunError(host::error::kOverflow, "store count in " + name);
  }
  return static_cast<std::int16_t>(count);
}

void appendRecord(std::string& bytes, std::int16_t value) {
  auto bits = std::bit_cast<std::uint16_t>(value);
  bytes.push_back(static_cast<char>(bits & 0xFF));
  bytes.push_back(static_cast<char>(bits >> 8));
}

}  // namespace

DayCounts readDayCounts(textio::OpenFiles& files, const std::string& name) {
  host::Host& host = files.host();
  host::FileHandle file = files.openRaw(name, host::OpenMode::record);
  std::array<unsigned char, kHistoryBytes> bytes{};  // what the file lacks stays 0
  host::readUpTo(host, file, reinterpret_cast<char*>(bytes.data()), bytes.size());
  files.closeAll();

  DayCounts counts{};
  for (int day = 0; day < kDays; ++day) {
    auto low = bytes[day * kRecordBytes];
    auto high = bytes[day * kRecordBytes + 1];
    counts[day] = std::bit_cast<std::int16_t>(static_cast<std::uint16_t>(low | high << 8));
  }
  return counts;
}

void rollDayCounter(textio::OpenFiles& files, const std::string& name, std::int64_t latestCount) {
  std::int16_t latest = storedCount(latestCount, name);
  DayCounts old = readDayCounts(files, name);

  std::string history;
  for (int day = 1; day < kDays; ++day) appendRecord(history, old[day]);
  appendRecord(history, latest);

  host::FileHandle file = files.openRaw(name, host::OpenMode::record);
  try {
    files.host().write(file, history);
  } catch (const host::RunError& e) {
    throw host::RunError(e.number(), "write " + name);
  }
  files.closeAll();
}

void rollDayCounters(textio::OpenFiles& files, const scan::ActivityCounts& counts) {
  files.closeAll();
  const std::pair<const char*, std::int64_t> rolls[] = {
      {kUploadCounterName, counts.uploads},
      {kCallerCounterName, counts.callers},
      {kDownloadCounterName, counts.downloads},
  };
  // A count that cannot be stored must not leave the history half rolled.
  for (const auto& [name, count] : rolls) storedCount(count, name);
  for (const auto& [name, count] : rolls) rollDayCounter(files, name, count);
}

}  // namespace vestra::stats
