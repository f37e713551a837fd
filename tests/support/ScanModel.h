// The scan as two passes over the log's lines, one rule at a time: the yardstick that the
// one-pass scan is held to in tests and in the fuzzer.
#pragma once

#include <string>
#include <vector>

#include "core/ActivityCounts.h"

namespace vestra::testkit {

struct ScanModel {
  core::ActivityCounts counts;
  std::string uploads;    // what U appends to VESTRA.UPL
  std::string downloads;  // what D appends to VESTRA.DWL
  std::string callers;    // what W appends to VESTRA.WHO
};

// Pass 1 counts and writes the upload and caller lists; pass 2 starts afresh and writes the
// download list.
ScanModel twoPassScan(const std::vector<std::string>& lines);

}  // namespace vestra::testkit
