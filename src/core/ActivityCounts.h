// The day's figures counted by the first scan pass and stored in the counter files.
#pragma once

#include <cstdint>

namespace vestra::core {

struct ActivityCounts {
  std::int64_t callers = 0;    // lines tagged "***"
  std::int64_t uploads = 0;    // lines tagged "Upl"
  std::int64_t downloads = 0;  // lines tagged "Dow"
};

}  // namespace vestra::core
