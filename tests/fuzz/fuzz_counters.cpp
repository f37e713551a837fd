// Any counter file and any count: its records read as they stand, the chart scaling of
// whatever it holds stays within the chart, the roll shifts the five records and stores the
// count (or refuses it), and a whole night keeps the file's tail behind the new records.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/Dispatch.h"
#include "core/RunError.h"
#include "stats/ChartScale.h"
#include "stats/DayCounterFile.h"
#include "support/MemoryHost.h"

using namespace vestra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::int32_t count;
  std::memcpy(&count, data, sizeof count);
  std::string old(reinterpret_cast<const char*>(data) + 4, size - 4);
  testkit::MemoryHost host;
  host.put("VESTRA.SU2", old);

  stats::DayCounts before = stats::readDayCounts(host, "VESTRA.SU2");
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

  auto rolled = [&](std::int64_t latest) {
    std::string expected = padded.substr(2, 8);
    expected.push_back(static_cast<char>(latest & 0xFF));
    expected.push_back(static_cast<char>((latest >> 8) & 0xFF));
    return expected;
  };
  bool fits = count >= -32768 && count <= 32767;
  try {
    if (stats::rolledHistory(old, count, "VESTRA.SU2") != rolled(count)) std::abort();
    if (!fits) std::abort();
  } catch (const core::RunError& e) {
    if (fits || e.number() != core::error::kOverflow) std::abort();
  }

  // A night of a few callers rolls the file in place.
  int callers = count & 3;
  std::string log;
  for (int i = 0; i < callers; ++i) log += "22.12. 00:29:31  *** Anruf auf Node 1\r\n";
  log += "22.12. 00:59:00  System beendet\r\n";
  host.put("SYSTEM.LOG", log);
  if (app::run(host, "") != app::kExitOk) std::abort();
  std::string expected = rolled(callers);
  if (old.size() > 10) expected += old.substr(10);
  if (host.get("VESTRA.SU2") != expected) std::abort();
  return 0;
}
