// The five-day history of one daily count: a file of five little-endian 16-bit records, the
// oldest day first, rolled forward by one day on every run.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "scan/ActivityCounts.h"
#include "textio/TextFile.h"

namespace vestra::stats {

inline constexpr char kUploadCounterName[] = "VESTRA.SU1";
inline constexpr char kCallerCounterName[] = "VESTRA.SU2";
inline constexpr char kDownloadCounterName[] = "VESTRA.SU3";

inline constexpr int kDays = 5;

// Records 1 to 5 at indices 0 to 4: the oldest day first, the most recent day last.
using DayCounts = std::array<std::int16_t, kDays>;

// Opens the file for record access (a missing file is created empty), reads records 1 to 5
// and closes all files. Bytes past the end read as 0, so in a file of odd length the last
// record present holds just its low byte.
DayCounts readDayCounts(textio::OpenFiles& files, const std::string& name);

// Shifts the history one day towards the oldest record and stores `latestCount` as the
// newest. A count outside -32768..32767 is error 6, raised before the file is opened. The
// five records go to the file in a single write at offset 0, so a refused write leaves the
// file as it was; bytes from offset 10 on are never read or written.
void rollDayCounter(textio::OpenFiles& files, const std::string& name, std::int64_t latestCount);

// Closes all files, then checks all three counts before any counter file is opened (a count
// out of range is error 6 with the three files unchanged), then rolls VESTRA.SU1 (uploads),
// VESTRA.SU2 (callers) and VESTRA.SU3 (downloads), each closed before the next is opened.
void rollDayCounters(textio::OpenFiles& files, const scan::ActivityCounts& counts);

}  // namespace vestra::stats
