// The five-day history of one daily count: a file of five little-endian 16-bit records, the
// oldest day first, rolled forward by one day on every night.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/Host.h"

namespace vestra::stats {

inline constexpr int kDays = 5;
// The five records; bytes from offset 10 on are never read or written.
inline constexpr std::size_t kHistoryBytes = 10;

// Records 1 to 5 at indices 0 to 4: the oldest day first, the most recent day last.
using DayCounts = std::array<std::int16_t, kDays>;

// The records in a file's first bytes. Bytes past the end read as 0, so in a file of odd
// length the last record present holds just its low byte.
DayCounts dayCountsOf(std::string_view bytes);

// The first ten bytes of the file after one roll: the history shifted one day towards the
// oldest record and `latestCount` stored as the newest. A count outside -32768..32767 is
// error 6 (named after the file `name`).
std::string rolledHistory(std::string_view bytes, std::int64_t latestCount,
                          const std::string& name);

// Reads records 1 to 5 of the file; a missing file reads as five zeros. Creates and changes
// nothing.
DayCounts readDayCounts(host::Host& host, const std::string& name);

}  // namespace vestra::stats
