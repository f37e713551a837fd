// Any counter file and any count: the roll keeps the file's tail, shifts the five records
// and stores the count (or refuses it untouched), and the chart scaling of whatever the file
// holds stays within the chart.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzBoard.h"
#include "host/PosixHost.h"
#include "host/RunError.h"
#include "stats/ChartScale.h"
#include "stats/DayCounterFile.h"

using namespace vestra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::int32_t count;
  std::memcpy(&count, data, sizeof count);
  std::string old(reinterpret_cast<const char*>(data) + 4, size - 4);
  fuzz::emptyBoard();
  fuzz::putFile("VESTRA.SU1", old);

  host::PosixHost host(fuzz::boardDirectory());
  textio::OpenFiles files(host);
  stats::DayCounts before = stats::readDayCounts(files, "VESTRA.SU1");
  std::string padded = old;
  padded.resize(std::max<std::size_t>(padded.size(), 10), '\0');
  for (int day = 0; day < stats::kDays; ++day) {
    auto value = static_cast<std::int16_t>(static_cast<std::uint8_t>(padded[2 * day]) |
                                           static_cast<std::uint8_t>(padded[2 * day + 1]) << 8);
    if (before[day] != value) std::abort();
  }

  stats::ChartScale scale = stats::scaleCounts(before);
  for (int day = 0; day < stats::kDays; ++day) {
    if (scale.barLength[day] < 0 || scale.barLength[day] > 56) std::abort();
    if (scale.wholePercent[day] < 0 || scale.wholePercent[day] > 100) std::abort();
  }

  bool fits = count >= -32768 && count <= 32767;
  try {
    stats::rollDayCounter(files, "VESTRA.SU1", count);
    if (!fits) std::abort();
  } catch (const host::RunError& e) {
    if (fits || e.number() != host::error::kOverflow) std::abort();
    if (fuzz::getFile("VESTRA.SU1") != old) std::abort();
    return 0;
  }
  std::string after = fuzz::getFile("VESTRA.SU1");
  std::string expected = padded.substr(2, 8);
  expected.push_back(static_cast<char>(count & 0xFF));
  expected.push_back(static_cast<char>((count >> 8) & 0xFF));
  if (old.size() > 10) expected += old.substr(10);
  if (after != expected) std::abort();
  return 0;
}
